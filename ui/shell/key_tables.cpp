/*
 * Turns contexts, commands and keys into small index numbers and back. The constant arrays hold
 * contexts, commands and per-view command lists, while the key table is generated by a builder
 * that appends one modifier group after another, so a key's position follows from the order of the
 * builder calls. A static assertion runs the same builder at compile time to check its total. At
 * run time the first request creates one writable copy of the key table, and the first key lookup
 * derives from it a sorted code index, which stays valid as long as only the mark bytes change.
 */
#include "ui/shell/key_tables.h"

#include <algorithm>
#include <array>
#include <utility>

namespace shell::keys {
namespace {

// The place in this array is the context index, and kViewCommands is read with the same index, so
// entries of the two arrays must be added, removed or moved together. Index 2, for example, pairs
// 32803 with kView2.
constexpr BindingContext kContexts[kContextCount] = {
    {0, u""},
    {33428, u"Track View"},
    {32803, u"Piano Roll View"},
    {32801, u"Event List View"},
    {32809, u"Console View"},
    {33434, u"Loop Construction View"},
    {33432, u"Loop Explorer View"},
    {33216, u"Synth Rack View"},
    {32875, u"Staff View"},
    {32826, u"Markers View"},
    {32882, u"Tempo View"},
    {32883, u"Meter View"},
    {32885, u"Sysx View"},
    {33012, u"Panner View"},
    {32904, u"Video View"},
};

// Index to command. Append-only: a stored binding names its command by index, so an entry
// never moves; a command that goes away leaves -1 behind. Several indexes may name one
// command. After the known commands come, in order, the remaining identifiers of the
// program's command block, so that commands added later already have an index.
constexpr int kCommandIndex[kCommandIndexCount] = {
    -1, 0x80B3, 0xE101, 0xE103, 0xE104, -1, -1, -1,  // 0
    -1, -1, -1, -1, 0xE110, 0xE111, 0xE112, 0xE113,  // 8
    0x8006, 0x8007, 0x8008, 0x800A, 0x8014, 0x8015, 0x8016, 0x8017,  // 16
    0x8018, 0x801C, 0x801D, 0x801E, 0x801F, 0x802A, 0x802B, 0x802C,  // 24
    0x802D, 0x802E, 0x802F, 0x8030, 0x8032, 0x8037, 0x8038, 0x804A,  // 32
    0x8071, 0x807D, 0x8085, 0x8086, 0x8089, 0x808A, 0x808B, 0x808C,  // 40
    0x808D, 0x809F, 0x80A5, 0x80A7, 0x80A8, 0x80AC, 0x80AD, 0x80AE,  // 48
    0x80AF, 0x80B0, 0x80B1, 0x80B2, 0x80B5, 0x80B6, 0x80B7, 0x80B8,  // 56
    0x80B9, 0x80BA, 0x80BC, 0x80BF, 0x80C6, 0x80C7, 0x80C8, 0x80CD,  // 64
    0x80CE, 0x80CF, 0x80D0, 0x80D6, 0x80E3, 0x80E4, 0x80E5, 0x80E6,  // 72
    0x80E7, 0x80E8, 0x80E9, 0x80EA, 0x80EB, 0x80EC, 0x80ED, 0x80EF,  // 80
    0x80F0, 0x8092, 0x8092, 0x8092, 0x8092, 0x8092, -1, 0x8092,  // 88
    0x8092, 0x80F1, 0x80F2, 0x80F3, -1, 0x80F7, 0x80F8, 0x80FA,  // 96
    0x80FB, 0x80FC, 0x80FE, 0x80FF, 0x8100, 0x8101, 0x8171, -1,  // 104
    0x8172, 0x817D, 0x817E, 0x8183, 0x8186, 0x8187, 0x8188, 0x8189,  // 112
    0x818A, 0x818B, -1, 0x818C, 0x818D, 0x818E, 0x818F, 0x8190,  // 120
    0x819A, 0x819B, 0x819F, 0x81A0, 0x81A1, -1, 0x81A2, 0x81A3,  // 128
    0x81A4, 0x81A5, 0x81A6, 0x81A7, 0x81A8, 0x81A9, 0x81AA, 0x81AB,  // 136
    -1, 0x81AC, 0x81AD, 0x81AE, 0x81AF, 0x81B0, 0x81B1, 0x81B2,  // 144
    0x81BE, 0x81BF, 0x81C1, -1, 0x81C2, 0x81C7, 0x81C8, 0x81C9,  // 152
    0x81CC, 0x81CD, 0x81CE, 0x81CF, 0x81D0, 0x81D1, -1, 0x81D2,  // 160
    0x81D3, 0x81D4, 0x81D5, 0x81D6, 0x81D8, 0x81D9, 0x81E2, 0x81E3,  // 168
    0x81E5, -1, 0x81F0, 0x81F1, 0x81F2, 0x81F3, 0x81F5, 0x81F6,  // 176
    0x81F7, 0x81F8, 0x81FA, 0x81FB, -1, 0x8202, 0x8203, 0x8204,  // 184
    0x8205, 0x822D, 0x8230, 0x8231, 0x8240, 0x8241, 0x8245, -1,  // 192
    0x8246, 0x8247, 0x824A, 0x824C, 0x8290, 0x8293, 0x829C, 0x829F,  // 200
    0x82A0, 0x82A3, -1, 0x82A4, 0x82A8, 0x82AA, 0x82AE, 0x82AF,  // 208
    0x82CA, 0x82CB, 0x82CC, 0x82CD, 0x82CE, -1, 0x82CF, 0x82D0,  // 216
    0x82EB, 0x82EC, 0x82F0, 0x82FB, 0x82FC, 0x82FE, 0x8302, 0x8303,  // 224
    -1, 0x8306, 0x8309, 0x830A, 0x830D, 0x8313, 0x8314, 0x8315,  // 232
    0x8316, 0x8317, 0x8318, -1, 0x8331, 0x8332, 0x8333, 0x834C,  // 240
    0x834D, 0x834E, 0x8353, 0x8354, 0x8379, 0x8383, -1, 0x839D,  // 248
    0x83C6, 0x83C7, 0x83C8, 0x83C9, 0x83CA, 0x83CB, 0x83CE, 0x83CF,  // 256
    0x83D1, -1, 0x83D2, 0x83D4, 0x83D5, 0x83D7, 0x83D8, 0x83E3,  // 264
    0x83EB, 0x83EC, 0x83F7, 0x83FA, -1, 0x83FB, 0x83FE, 0x8404,  // 272
    0x8405, 0x840D, 0x8417, 0x8418, 0x841E, 0x841F, 0x8432, -1,  // 280
    0x8447, 0x846F, 0x8470, 0x8475, 0x8477, 0x8480, 0x8481, 0x8482,  // 288
    0x8483, 0x8488, -1, 0x848C, 0x848D, 0x849F, 0x84A2, 0x84A6,  // 296
    0x84BE, 0x84BF, 0x84C0, 0x84C2, 0x84C9, -1, 0x84DB, 0x84DC,  // 304
    0x84DD, 0x84DE, 0x84DF, 0x84E0, 0x84E1, 0x84E2, 0x84E3, 0x84E4,  // 312
    -1, 0x84E5, 0x84E6, 0x84E7, 0x84E8, 0x84E9, 0x84EA, 0x84EB,  // 320
    0x84EC, 0x84ED, 0x84EE, -1, 0x84EF, 0x84F0, 0x84F1, 0x84F2,  // 328
    0x84F3, 0x84F4, 0x84F5, 0x84F6, 0x84F7, 0x84F8, -1, 0x84F9,  // 336
    0x84FD, 0x8504, 0x8505, 0x8506, 0x8508, 0x8509, 0x850A, 0x850B,  // 344
    0x850C, 0xF060, 0x850D, 0x8510, 0x8511, 0x8512, 0x8513, 0x8514,  // 352
    0x8515, 0x8516, 0x8517, 0x8518, -1, 0x8519, 0x851A, 0x851B,  // 360
    0x851C, 0x851D, 0x851F, 0x8520, 0x8523, 0x8524, 0x8527, -1,  // 368
    0x852C, 0x852D, 0x852E, 0x852F, 0x1D0, 0x1C0, 0x8530, 0x8531,  // 376
    0x8533, 0x8534, -1, 0xE100, 0xE102, 0xE122, 0xE123, 0xE125,  // 384
    0xE12B, 0xE12C, 0xE131, 0xE132, 0xE133, -1, 0xE140, 0xE141,  // 392
    0xE146, 0x8000, 0x8001, 0x8002, 0x8003, 0x8004, 0x8005, 0x8009,  // 400
    -1, 0x800B, 0x800C, 0x800D, 0x800E, 0x800F, 0x8010, 0x8011,  // 408
    0x8012, 0x8013, 0x8019, -1, 0x801A, 0x801B, 0x8020, 0x8021,  // 416
    0x8022, 0x8023, 0x8024, 0x8025, 0x8026, 0x8027, -1, 0x8028,  // 424
    0x8029, 0x8031, 0x8033, 0x8034, 0x8035, 0x8036, 0x8039, 0x803A,  // 432
    0x803B, -1, 0x803C, 0x803D, 0x803E, 0x803F, 0x8040, 0x8041,  // 440
    0x8042, 0x8043, 0x8044, 0x8045, -1, 0x8046, 0x8047, 0x8048,  // 448
    0x8049, 0x804B, 0x804C, 0x804D, 0x804E, 0x804F, 0x8050, -1,  // 456
    0x8051, 0x8052, 0x8053, 0x8054, 0x8055, 0x8056, 0x8057, 0x8058,  // 464
    0x8059, 0x805A, -1, 0x805B, 0x805C, 0x805D, 0x805E, 0x805F,  // 472
    0x8060, 0x8061, 0x8062, 0x8063, 0x8064, -1, 0x8065, 0x8066,  // 480
    0x8067, 0x8068, 0x8069, 0x806A, 0x806B, 0x806C, 0x806D, 0x806E,  // 488
    -1, 0x806F, 0x8070, 0x8072, 0x8073, 0x8074, 0x8075, 0x8076,  // 496
    0x8077, 0x8078, 0x8079, -1, 0x807A, 0x807B, 0x807C, 0x807E,  // 504
    0x807F, 0x8080, 0x8081, 0x8082, 0x8083, 0x8084, -1, 0x8087,  // 512
    0x8088, 0x808E, 0x808F, 0x8090, 0x8091, 0x8093, 0x8094, 0x8095,  // 520
    0x8096, -1, 0x8097, 0x8098, 0x8099, 0x809A, 0x809B, 0x809C,  // 528
    0x809D, 0x809E, 0x80A0, 0x80A1, -1, 0x80A2, 0x80A3, 0x80A4,  // 536
    0x80A6, 0x80A9, 0x80AA, 0x80AB, 0x80B4, 0x80BB, 0x80BD, 0x80BE,  // 544
    0x80C0, 0x80C1, 0x80C2, 0x80C3, 0x80C4, 0x80C5, 0x80C9, 0x80CA,  // 552
    0x80CB, 0x80CC,  // 560
};

// global context
constexpr UINT kView0[] = {
    34087, 32789, 32778, 32791, 32788, 33613, 33612, 32953, 33178, 33179, 32792, 32790,
    33022, 32976, 33155, 33619, 33487, 33439, 33444, 33657, 33436, 33214, 33215, 33515,
    33516, 33556, 33555, 33558, 33559, 33560, 33557, 33488, 32946, 33023, 32973, 33025,
    32974, 33024, 33011, 32975, 32944, 32968, 32945, 33150, 33285, 33443, 32959, 33816,
    33137, 33138, 32951, 32949, 32950, 32952, 33424, 33823, 33822, 33842,
};
// track view
constexpr UINT kView1[] = {
    32810, 32812, 32956, 32940, 32941, 32811, 32927, 33993, 33667, 33486, 33933, 33450,
    33748, 33749, 33328, 33693, 33520, 33863, 33932, 33488, 33329, 33657, 33921, 33620,
    33746, 33693, 33325, 33745, 33454, 33455, 33743, 33742, 33738, 33739, 33736, 33737,
    33734, 33735, 32789, 33487, 33920, 34011, 34100, 34045, 32791, 33763, 34099,
};
// piano roll view
constexpr UINT kView2[] = {
    61536, 464, 448, 32810, 32814, 32815, 32813, 32812, 32816, 32956, 32940, 32941,
    33796, 33797, 33751, 32995, 32996, 32997, 32998, 32999, 33000, 33448, 33349, 33350,
    33351, 33354, 33771, 33772, 33752, 33001, 33002, 32818, 33903, 33904, 34092, 34093,
    34094, 34095, 34096, 34097,
};
// event list view
constexpr UINT kView3[] = {
    61536, 464, 448, 33186, 33188, 33185, 33545, 33197, 33187, 33427, 33198, 33184,
    33194, 33195, 33183, 33199, 33190, 33191, 33217, 33196, 33200, 33202, 33201, 33193,
    33192, 33189,
};
// console view
constexpr UINT kView4[] = {
    61536, 464, 448, 34013, 34012, 34064, 34065, 33488, 33657, 34076, 34075, 34077,
    34074, 34073, 34072, 34066, 34071, 34070, 34069, 34068, 34067,
};
// loop construction view
constexpr UINT kView5[] = {
    61536, 464, 448, 33805, 33585, 33586, 33587, 33485, 33482, 32810, 33483, 33484,
    33909, 33911, 33922, 33923, 33982, 33983, 33984, 32940, 32941, 33986,
};
// loop explorer view
constexpr UINT kView6[] = {
    61536, 464, 448, 33538, 33539, 33531, 33542, 33532, 33534, 33546,
};
// synth rack view
constexpr UINT kView7[] = {
    61536, 464, 448, 33783, 33790, 33786, 33787, 34052, 34053, 33951, 33954, 33958,
    34054, 34056, 34061, 34057, 34058, 34059, 34060,
};
// staff view
constexpr UINT kView8[] = {
    61536, 464, 448, 32810, 32814, 32813, 32812, 32816, 32956, 32995, 32996, 32997,
    32998, 32999, 33000, 33001, 33002, 32818, 33003, 33004, 33005, 33007, 33008, 33009,
    33010, 33020, 33250, 33251, 33344, 33345, 33253, 33356, 33019, 33018,
};
// markers view
constexpr UINT kView9[] = {
    61536, 464, 448, 33162, 33163, 33164, 33161,
};
// tempo view
constexpr UINT kView10[] = {
    61536, 464, 448, 32810, 32814, 32815, 32813, 32816, 32956, 32940, 32941, 32942,
    32943, 33168, 33165, 33166, 33167,
};
// meter view
constexpr UINT kView11[] = {
    61536, 464, 448, 33160, 33158, 33159,
};
// system-exclusive view
constexpr UINT kView12[] = {
    61536, 464, 448, 33264, 33265, 33270, 33269, 33271, 33266, 33267, 33272, 33275,
    33274,
};
// panner view
constexpr UINT kView13[] = {
    61536, 34012, 34013, 34015, 34014, 34017, 34016, 34018, 34019, 34020, 34021, 34022,
    34023, 34024, 34025, 34026, 34027, 34028, 34029, 34030, 34031, 34032, 34033, 34034,
    34035, 34036, 34037, 34038, 34039, 34040, 34041,
};
// video view
constexpr UINT kView14[] = {
    61536, 464, 448, 34079, 34080, 34083, 34084, 33223, 33224, 33225, 33233, 33229,
    33230, 33231, 33232, 33235, 33234, 33236, 33237, 33238, 33240, 33241, 33228,
};

// Runs parallel to kContexts. The spans only refer to the arrays above, whose lengths may differ,
// and each length is taken from its array, so adding a command to a list needs no other change
// here.
constexpr std::span<const UINT> kViewCommands[kContextCount] = {
    kView0, kView1, kView2, kView3, kView4, kView5, kView6, kView7,
    kView8, kView9, kView10, kView11, kView12, kView13, kView14,
};

// Key groups of the bindable-key table.
constexpr WORD kCharKeys[] = {u'`', u'-', u'=', u'\\', u'[', u']', u';', u'\'', u',', u'.', u'/'};
// The virtual keys F1 to F12, in order.
constexpr WORD kFunctionKeys[] = {0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B};
// Insert, Delete, then Home, End, Page Up, Page Down, Up, Down, Left, Right.
constexpr WORD kNavigation[] = {0x24, 0x23, 0x21, 0x22, 0x26, 0x28, 0x25, 0x27};
// Kept out of kNavigation because the Ctrl+Alt group takes Insert without Delete.
constexpr WORD kInsert = 0x2D, kDelete = 0x2E;
constexpr WORD kBackspace = 0x08, kTab = 0x09, kSpace = 0x20, kEnter = 0x0D;
// Divide, Multiply, Subtract, Add, Separator (the keypad's Enter), Decimal.
constexpr WORD kKeypadOps[] = {0x6F, 0x6A, 0x6D, 0x6B, 0x6C, 0x6E};
// Separate constants rather than one array, since the modifier groups differ: Ctrl takes Caps Lock
// alone, and Ctrl+Shift takes all but Pause.
constexpr WORD kCapsLock = 0x14, kNumLock = 0x90, kScrollLock = 0x91, kPause = 0x13;

// Appends entries to an array owned by the caller, which must outlive the builder. Everything is
// constexpr so that one code path serves both the compile-time count and the run-time table.
class TableBuilder {
public:
    constexpr explicit TableBuilder(std::array<BindableKey, kBindableKeyCount>& t) : t_(t) {}
    // Virtual-key entry. kNoInvert goes into every entry, here and in ch, which is why
    // KeyPositionOf can add that bit to any code before searching.
    constexpr void vk(BYTE mods, WORD key) { put(kVirtKey | kNoInvert | mods, key); }
    // Character entry, marked by the missing kVirtKey. That bit is all that separates some keys:
    // '-' and Insert are both 0x2D, giving code 0x2D02 at position 37 for the plain character and
    // 0x2D03 at position 70 for plain Insert.
    constexpr void ch(BYTE mods, WORD key) { put(kNoInvert | mods, key); }
    // Adds 36 entries. The virtual keys of letters and top-row digits equal their ASCII codes in
    // upper case, so plain A lands at position 0, Z at 25 and the digit 0 at 26.
    constexpr void lettersDigits(BYTE mods) {
        for (WORD k = 'A'; k <= 'Z'; ++k) vk(mods, k);
        for (WORD k = '0'; k <= '9'; ++k) vk(mods, k);
    }
    // The eleven character keys, then the same with Shift added.
    constexpr void charKeys(BYTE mods) {
        for (WORD k : kCharKeys) ch(mods, k);
        // The key stays the unshifted character and only the flag changes: Shift with '-' is
        // stored as 0x2D06, not as an underscore. With both loops a call adds 22 entries.
        for (WORD k : kCharKeys) ch(mods | kShift, k);
    }
    constexpr void functionKeys(BYTE mods) {
        for (WORD k : kFunctionKeys) vk(mods, k);
    }
    constexpr void navigation(BYTE mods) {
        for (WORD k : kNavigation) vk(mods, k);
    }
    // Takes the first count operators in array order, so 5 leaves out Decimal, the last one. The
    // count must not exceed 6, the length of kKeypadOps.
    constexpr void keypadOps(BYTE mods, int count) {
        for (int i = 0; i < count; ++i) vk(mods, kKeypadOps[i]);
    }
    // Keypad digits have virtual keys of their own, 0x60 to 0x69, so they bind separately from the
    // top-row digits.
    constexpr void keypadDigits(BYTE mods) {
        for (WORD k = 0x60; k <= 0x69; ++k) vk(mods, k);
    }
    constexpr int size() const { return n_; }

private:
    // Writes only while there is room but counts every call. A surplus entry thus never lands
    // outside the array, yet still shows in size(), where the static assertion finds it.
    constexpr void put(BYTE flags, WORD key) {
        if (n_ < kBindableKeyCount) t_[static_cast<std::size_t>(n_)] = BindableKey{0, flags, key};
        ++n_;
    }
    std::array<BindableKey, kBindableKeyCount>& t_;
    int n_ = 0;
};

// The call order defines the positions: inserting or removing a key shifts every later one. The
// groups hold 104 plain, 101 Ctrl, 71 Shift, 103 Alt, 70 Ctrl+Shift, 102 Ctrl+Alt and 82 Shift+Alt
// entries, 633 in all, so Ctrl+A, the first of the second group, sits at position 104.
constexpr std::array<BindableKey, kBindableKeyCount> BuildBindableKeys(int* count) {
    std::array<BindableKey, kBindableKeyCount> t{};
    TableBuilder b(t);
    // Plain keys (the character keys also with Shift).
    b.lettersDigits(0);
    // Covers Shift with these characters too. The Shift, Ctrl+Shift and Shift+Alt groups therefore
    // make no charKeys call; one there would enter the same codes twice.
    b.charKeys(0);
    b.functionKeys(0);
    b.vk(0, kInsert);
    b.vk(0, kDelete);
    b.navigation(0);
    for (WORD k : {kBackspace, kTab, kSpace, kEnter}) b.vk(0, k);
    b.keypadOps(0, 6);
    b.keypadDigits(0);
    for (WORD k : {kCapsLock, kNumLock, kScrollLock, kPause}) b.vk(0, k);
    // Ctrl.
    b.lettersDigits(kCtrl);
    b.charKeys(kCtrl);
    b.functionKeys(kCtrl);
    b.vk(kCtrl, kInsert);
    b.vk(kCtrl, kDelete);
    b.navigation(kCtrl);
    for (WORD k : {kBackspace, kTab, kSpace, kEnter}) b.vk(kCtrl, k);
    b.keypadOps(kCtrl, 6);
    b.keypadDigits(kCtrl);
    // The other three keys of this set are not bindable with Ctrl alone.
    b.vk(kCtrl, kCapsLock);
    // Shift.
    b.lettersDigits(kShift);
    b.functionKeys(kShift);
    b.vk(kShift, kInsert);
    b.vk(kShift, kDelete);
    b.navigation(kShift);
    for (WORD k : {kBackspace, kTab, kSpace, kEnter}) b.vk(kShift, k);
    // Five operators, without Decimal; the keypad digits are left out of this group as well.
    b.keypadOps(kShift, 5);
    for (WORD k : {kCapsLock, kNumLock, kScrollLock, kPause}) b.vk(kShift, k);
    // Alt (no Tab).
    b.lettersDigits(kAlt);
    b.charKeys(kAlt);
    b.functionKeys(kAlt);
    b.vk(kAlt, kInsert);
    b.vk(kAlt, kDelete);
    b.navigation(kAlt);
    // Windows itself uses Alt+Tab to switch windows.
    for (WORD k : {kBackspace, kSpace, kEnter}) b.vk(kAlt, k);
    b.keypadOps(kAlt, 6);
    b.keypadDigits(kAlt);
    for (WORD k : {kCapsLock, kNumLock, kScrollLock, kPause}) b.vk(kAlt, k);
    // Ctrl+Shift.
    b.lettersDigits(kCtrl | kShift);
    b.functionKeys(kCtrl | kShift);
    b.vk(kCtrl | kShift, kInsert);
    b.vk(kCtrl | kShift, kDelete);
    b.navigation(kCtrl | kShift);
    for (WORD k : {kBackspace, kTab, kSpace, kEnter}) b.vk(kCtrl | kShift, k);
    b.keypadOps(kCtrl | kShift, 5);
    for (WORD k : {kCapsLock, kNumLock, kScrollLock}) b.vk(kCtrl | kShift, k);
    // Ctrl+Alt (no Delete, no keypad Decimal).
    b.lettersDigits(kCtrl | kAlt);
    // The second half of this call yields Ctrl+Alt+Shift with the eleven characters, the only
    // entries with three modifiers.
    b.charKeys(kCtrl | kAlt);
    b.functionKeys(kCtrl | kAlt);
    // Insert alone, because Windows reserves Ctrl+Alt+Delete for itself.
    b.vk(kCtrl | kAlt, kInsert);
    b.navigation(kCtrl | kAlt);
    for (WORD k : {kBackspace, kTab, kSpace, kEnter}) b.vk(kCtrl | kAlt, k);
    b.keypadOps(kCtrl | kAlt, 5);
    b.keypadDigits(kCtrl | kAlt);
    for (WORD k : {kCapsLock, kNumLock, kScrollLock, kPause}) b.vk(kCtrl | kAlt, k);
    // Shift+Alt.
    b.lettersDigits(kShift | kAlt);
    b.functionKeys(kShift | kAlt);
    b.vk(kShift | kAlt, kInsert);
    b.vk(kShift | kAlt, kDelete);
    b.navigation(kShift | kAlt);
    for (WORD k : {kBackspace, kTab, kSpace, kEnter}) b.vk(kShift | kAlt, k);
    b.keypadOps(kShift | kAlt, 6);
    b.keypadDigits(kShift | kAlt);
    for (WORD k : {kCapsLock, kNumLock, kScrollLock, kPause}) b.vk(kShift | kAlt, k);
    *count = b.size();
    return t;
}

// Builds a throwaway table just for its count, so that the assertion below can use it as a
// constant.
constexpr int BuiltKeyCount() {
    int n = 0;
    BuildBindableKeys(&n);
    return n;
}
// Too few entries would leave zeroed slots at the end and too many would be dropped, and both stop
// the build. Only the number is checked: swapping one key for another passes although positions in
// between may shift.
static_assert(BuiltKeyCount() == kBindableKeyCount, "the key groups fill the table exactly");

// The single writable copy, created on the first call and shared by BindableKeys and CodeIndex.
// The count is discarded because the assertion has already proved it.
std::array<BindableKey, kBindableKeyCount>& KeyTable() {
    static std::array<BindableKey, kBindableKeyCount> table = [] {
        int n = 0;
        return BuildBindableKeys(&n);
    }();
    return table;
}

// Key code to position, sorted by code: built on first use, one binary search per lookup.
const std::array<std::pair<std::uint32_t, int>, kBindableKeyCount>& CodeIndex() {
    // Reads flags and key once and ignores the mark, so marks may change later without a rebuild.
    // Changing flags or key after this point would leave the index stale.
    static const auto index = [] {
        std::array<std::pair<std::uint32_t, int>, kBindableKeyCount> out{};
        const auto& t = KeyTable();
        for (int i = 0; i < kBindableKeyCount; ++i) {
            const auto& k = t[static_cast<std::size_t>(i)];
            out[static_cast<std::size_t>(i)] = {KeyCodeOf(k.flags, k.key), i};
        }
        // Pairs sort by code first, which is the order the binary search in KeyPositionOf relies
        // on.
        std::sort(out.begin(), out.end());
        return out;
    }();
    return index;
}

}  // namespace

std::span<const BindingContext, kContextCount> BindingContexts() { return std::span<const BindingContext, kContextCount>(kContexts); }

// Id 0 gives 0, 33428 gives 1 and 32904 gives 14. The -1 for an unknown id can be passed straight
// to ViewCommandsOf, which then returns an empty list.
int ContextIndexOf(UINT contextId) {
    for (int i = 0; i < kContextCount; ++i)
        if (kContexts[i].id == contextId) return i;
    return -1;
}

int CommandIdFromIndex(int index) {
    // Guards the array read, so a number from outside the table is answered like a retired index.
    if (index < 0 || index >= kCommandIndexCount) return -1;
    return kCommandIndex[index];
}

// Not an exact inverse of CommandIdFromIndex when a command has several indexes: 95 gives 0x8092,
// but 0x8092 gives 89, its first place. The fallback 0 is unambiguous because entry 0 holds -1 and
// so names no command.
int CommandIndexFromId(int commandId) {
    if (commandId < 0) return 0;
    for (int i = 0; i < kCommandIndexCount; ++i)
        if (kCommandIndex[i] == commandId) return i;
    return 0;
}

// The span is writable and refers to the shared table itself, so a mark set through it is seen by
// every later caller.
std::span<BindableKey, kBindableKeyCount> BindableKeys() { return KeyTable(); }

int KeyPositionOf(std::uint32_t keyCode) {
    // A code without the bit still matches: Ctrl+A given as 0x4109 becomes 0x410B and is found at
    // position 104.
    const std::uint32_t code = keyCode | kNoInvert;
    const auto& index = CodeIndex();
    // Positions start at 0, so pairing the code with -1 makes the search land on the code's own
    // entry, or on the next larger code when it is absent. The equality test below tells the two
    // apart.
    const auto it = std::lower_bound(index.begin(), index.end(), std::pair<std::uint32_t, int>{code, -1});
    return it != index.end() && it->first == code ? it->second : -1;
}

std::span<const UINT> ViewCommandsOf(int contextIndex) {
    if (contextIndex < 0 || contextIndex >= kContextCount) return {};
    return kViewCommands[contextIndex];
}

// Unlisted numbers pass through unchanged, so 32810 gives 32810. The lists above write the first
// three cases in decimal: 0xF060 is 61536, 0x1D0 is 464 and 0x1C0 is 448.
UINT ViewCommandTextId(UINT commandId) {
    switch (commandId) {
        case 0xF060: return 0x45D7;
        case 0x1D0: return 0x45DC;
        case 0x1C0: return 0x45DD;
        case 33162: return 0x45D2;
        case 33163: return 0x45D3;
        case 33164: return 0x45D4;
        case 33161: return 0x45D5;
        case 33160: return 0x45D8;
        case 33158: return 0x45D9;
        case 33159: return 0x45DA;
        default: return commandId;
    }
}

}  // namespace shell::keys

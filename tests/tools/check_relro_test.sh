#!/usr/bin/env bash
# The relro checker on program header tables: one the loader refuses (the
# range opens with an empty thread-local segment on a page between the code
# and the first writable segment), its neighbour one byte earlier that loads,
# and a file without a relro range.
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
fails=0
check() {  # check NAME CONDITION-STATUS
  if [ "$2" -eq 0 ]; then echo "ok   $1"; else echo "FAIL $1"; fails=$((fails + 1)); fi
}
table() {  # table TLS-AND-RELRO-ADDRESS FIRST-WRITABLE-ADDRESS
  cat <<T
Program Headers:
  Type           Offset   VirtAddr           PhysAddr           FileSiz  MemSiz   Flg Align
  PHDR           0x000040 0x0000000000000040 0x0000000000000040 0x0002a0 0x0002a0 R   0x8
  LOAD           0x000000 0x0000000000000000 0x0000000000000000 0x0f8808 0x0f8808 R   0x1000
  LOAD           0x0f8810 0x00000000000f9810 0x00000000000f9810 0x0b27eb 0x0b27eb R E 0x1000
  LOAD           0x1ab000 0x$2 0x$2 0x002e60 0x003000 RW  0x1000
  LOAD           0x1ade60 0x00000000001b0e60 0x00000000001b0e60 0x0b7c58 0x0b8b60 RW  0x1000
  TLS            0x000000 0x$1 0x$1 0x000000 0x000001 R   0x1
  GNU_RELRO      0x000000 0x$1 0x$1 0x002e65 0x003005 R   0x1
T
}

out=$(table 00000000001acffb 00000000001ad000 | bash "$here/tools/check_relro.sh" --table bad)
status=$?
[ "$status" -eq 1 ] && grep -q '^bad: relro range starts on unmapped page 0x1ac000$' <<<"$out"
check "a relro range opening on an unmapped page is reported with that page" $?

table 00000000001acfdb 00000000001acfe0 | bash "$here/tools/check_relro.sh" --table good >/dev/null
check "a relro range whose first page the writable segment maps passes" $?

printf '  LOAD           0x000000 0x0000000000000000 0x0000000000000000 0x001000 0x001000 R   0x1000\n' |
  bash "$here/tools/check_relro.sh" --table plain >/dev/null
check "a file without a relro range passes" $?

exit $((fails > 0))

# The library graph, lowest first. Each entry: target suffix, folder, rank.
# Ranks are the subsystem number times ten; ranks below 10 are the base that
# every subsystem may use: the platform stand-ins (0, 1), interfaces (2,
# header-only, may use only platform), resources (3), and tiny dependency-free
# helpers that live inside a higher subsystem's folder (4 to 9). A library may include headers of
# its own library and of libraries of a lower rank, never of a higher one.
# The layering test and the build both read this table.
#
# A fourth field SHARED builds the library as a shared object. The platform
# stand-ins are shared: they hold process-wide state (the registry store, the
# class registry, registered messages) that the program and the in-process
# servers it loads (the automation library, plug-ins) must see as one, just as
# they would share the operating system's own libraries.
set(VEXIL_LAYERS
  "platform_system|platform/system|0|SHARED"
  "platform_com|platform/com|1|SHARED"
  "interfaces|interfaces|2"
  "resources|resources|3"
  "audio_data_laws|audio/data/laws|4"
  "foundation|foundation|10"
  "model|model|20"
  "Automation|Automation|30"
  "midi|midi|40"
  "files|files|50"
  "audio_data|audio/data|60"
  "audio_engine|audio/engine|70"
  "audio_graph|audio/graph|80"
  "audio_plugins|audio/plugins|90"
  "audio_media|audio/media|100"
  "ui_framework|ui/framework|110"
  "ui_shell|ui/shell|120"
  "ui_commands|ui/commands|130"
  "ui_views_track|ui/views/track|140"
  "ui_views_clips|ui/views/clips|150"
  "ui_views_console|ui/views/console|160"
  "ui_views_midi|ui/views/midi|170"
  "ui_views_notation|ui/views/notation|190"
  "ui_views_time|ui/views/time|200"
  "script|script|210"
  "panels|panels|220"
  "ui_views_other|ui/views/other|230"
  "ui_dialogs|ui/dialogs|240"
  "pluginruntime|pluginruntime|250"
  "encoder|encoder|260"
  "hyphenator|hyphenator|260"
)
# Rank from which a UI toolkit header may be included.
set(VEXIL_UI_RANK 110)

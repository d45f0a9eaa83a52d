# The library graph, lowest first. Each entry: target suffix, folder, rank.
#
# Ranks leave room on every side:
#   0-99      the base every subsystem may use: the platform stand-ins (0-40),
#             interfaces (50, header-only, may use only platform), resources
#             (60), the window layer over Qt (70, see VEXIL_UI_HEADERS_RANK),
#             and tiny dependency-free helpers that live inside a higher
#             subsystem's folder (80). Tiny helpers that do not include each
#             other share one rank.
#             foundation/ui/dialogs (1150) holds the foundation's dialogs that
#             derive from the UI framework, so it sits above it; model/ui
#             (1160) likewise holds the data model's dialogs and window guard;
#             audio/plugins/ui (1170) the plug-in dialogs, pages and menus that
#             the shell, the views and the commands' sheets use; audio/engine/ui
#             (1175) the audio engine's own dialogs on the window layer's plain
#             dialog calls (the bad-format list and the profiler's progress).
#             ui/dialogs/base (1180) the dialogs' own base (message boxes and
#             the helpers the shell, the commands and the views call directly);
#             midi/ui (1190) the instrument and SoundFont windows over the
#             MIDI engine's instrument models.
#   N*100     subsystem N (foundation 100, model 200, ...). A library that sits
#             just below a subsystem takes a rank between (foundation/ui at
#             1050, below the UI framework at 1100).
#   app       the composition root ranks above everything; nothing includes it.
# A library may include headers of its own library and of libraries of a lower
# rank, never of one of the same or a higher rank. The layering test and the
# build both read this table.
#
# A fourth field SHARED builds the library as a shared object. The platform
# stand-ins are shared: they hold process-wide state (the registry store, the
# class registry, registered messages) that the program and the in-process
# servers it loads (the automation library, plug-ins) must see as one, just as
# they would share the operating system's own libraries. Every library links
# all libraries of a lower rank, so a static library ranked below a shared one
# would be copied into that shared library and again into each module above
# it; cmake/link_check.cmake refuses such a graph. Hence every library up to
# the highest shared rank is shared (or header-only).
# DELIVERABLE marks a folder built as a shared library for other modules to
# link (never the program) by its own extra.cmake; see cmake/vexil.cmake.
set(VEXIL_LAYERS
  "platform_system|platform/system|0|SHARED"
  "platform_com|platform/com|10|SHARED"
  "platform_midi|platform/midi|20|SHARED"
  "platform_omf|platform/omf|30|SHARED"
  "platform_media|platform/media|35|SHARED"
  "platform_audio|platform/audio|40|SHARED"
  "interfaces|interfaces|50"
  "resources|resources|60|SHARED"
  "platform_ui|platform/ui|70|SHARED"
  "audio_data_laws|audio/data/laws|80"
  "audio_data_status|audio/data/status|80"
  "audio_graph_vector|audio/graph/vector|80"
  "audio_engine_ini|audio/engine/ini|80"
  "audio_plugins_iir|audio/plugins/iir|80"
  "audio_plugins_eq_math|audio/plugins/eq/math|80"
  "midi_reftime|midi/reftime|80"
  "ui_shell_attributes|ui/shell/attributes|80"
  "audio_media_peaks|audio/media/peaks|80"
  "audio_data_samples|audio/data/samples|85"
  "audio_media_graph|audio/media/graph|85"
  "audio_plugins_alloc|audio/plugins/alloc|88"
  "audio_plugins_eq_filter|audio/plugins/eq/filter|88"
  "files_records|files/records|90"
  "audio_graph_dsp|audio/graph/dsp|90"
  "foundation|foundation|100"
  "model|model|200"
  "Automation|Automation|300"
  "midi|midi|400"
  "files|files|500"
  "audio_data|audio/data|600"
  "audio_engine|audio/engine|700"
  "audio_graph|audio/graph|800"
  "audio_plugins|audio/plugins|900"
  "audio_media|audio/media|1000"
  "foundation_ui|foundation/ui|1050"
  "ui_framework|ui/framework|1100"
  "panels_valuetext|panels/valuetext|1110"
  "foundation_ui_dialogs|foundation/ui/dialogs|1150"
  "model_ui|model/ui|1160"
  "audio_plugins_ui|audio/plugins/ui|1170"
  "audio_engine_ui|audio/engine/ui|1175"
  "ui_dialogs_base|ui/dialogs/base|1180"
  "midi_ui|midi/ui|1190"
  "ui_shell|ui/shell|1200"
  "ui_commands|ui/commands|1300"
  "audio_plugins_commands|audio/plugins/commands|1310"
  "audio_media_ui|audio/media/ui|1320"
  "ui_views_clips_base|ui/views/clips/base|1350"
  "ui_views_track|ui/views/track|1400"
  "ui_views_clips|ui/views/clips|1500"
  "ui_views_console|ui/views/console|1600"
  "ui_views_midi|ui/views/midi|1700"
  "ui_views_notation|ui/views/notation|1900"
  "ui_views_time|ui/views/time|2000"
  "script|script|2100"
  "panels_automation|panels/automation|2150"
  "panels|panels|2200"
  "ui_views_other|ui/views/other|2300"
  "ui_dialogs|ui/dialogs|2400"
  "pluginruntime|pluginruntime|2500|DELIVERABLE"
  "encoder|encoder|2600|DELIVERABLE"
  "hyphenator|hyphenator|2600|DELIVERABLE"
  "app|app|9000"
)
# Rank from which a UI toolkit header may be included. Below it, only the sources
# (.cpp) of platform/ui and the files of platform/ui/qt/ may include one.
set(VEXIL_UI_RANK 1100)
# Rank from which the window layer's headers (platform/ui/) may be included: the
# drawing helpers of foundation/ui and everything above. Its own tests may too.
set(VEXIL_UI_HEADERS_RANK 1050)

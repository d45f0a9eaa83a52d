# The drawing helpers' tests render text through the window layer: the sanitizer runs skip
# what the system's font libraries keep (see the window layer's tests).
target_sources(${exe} PRIVATE "${CMAKE_SOURCE_DIR}/tests/platform/ui/lsan_system_leaks.cpp")

# 64-bit ARM, where char is unsigned; run under qemu-user.
set(glyphfall_triple aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

# Cross-builds for 64-bit ARM Linux (Debian arm64, Raspberry Pi OS 64-bit) on another Debian
# machine (packaging/cross-linux.cmake).
set(ARMVIEW_CROSS_TRIPLET aarch64-linux-gnu)
set(ARMVIEW_CROSS_PROCESSOR aarch64)
set(ARMVIEW_CROSS_QEMU qemu-aarch64)
set(ARMVIEW_CROSS_DEBIAN_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)

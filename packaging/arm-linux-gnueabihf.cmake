# Cross-builds for 32-bit ARM Linux (Debian armhf: ARMv7 with VFPv3 and Thumb-2) on another
# Debian machine (packaging/cross-linux.cmake).
set(ARMVIEW_CROSS_TRIPLET arm-linux-gnueabihf)
set(ARMVIEW_CROSS_PROCESSOR arm)
set(ARMVIEW_CROSS_QEMU qemu-arm)
set(ARMVIEW_CROSS_DEBIAN_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)

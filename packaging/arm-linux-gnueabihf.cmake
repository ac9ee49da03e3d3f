# Cross-builds for 32-bit ARM Linux (Debian armhf: ARMv7 with VFPv3 and Thumb-2) on another
# Debian machine, as packaging/aarch64-linux-gnu.cmake does for arm64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# FLTK's find module kept from the build machine's fltk-config and from FLTK's own CMake
# files (packaging/aarch64-linux-gnu.cmake says why).
set(FLTK_CONFIG_SCRIPT "" CACHE FILEPATH "fltk-config, not used when cross-building")
set(FLTK_INCLUDE_DIR /usr/include CACHE PATH "FLTK's headers, the same for every architecture")
# The math library as the cross compiler finds it (the module looks in the multiarch folder
# only, where Debian 12 may have none for the other architecture).
set(FLTK_MATH_LIBRARY m CACHE STRING "libm, linked by name")
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)
find_program(ARMVIEW_QEMU qemu-arm)
if(ARMVIEW_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ARMVIEW_QEMU})
endif()

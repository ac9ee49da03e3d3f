# What the ARM toolchain files share: cross-builds for Linux on another Debian machine, with
# Debian's cross compilers and the target's libraries installed side by side (multiarch:
# dpkg --add-architecture; scripts/setup.sh does it). Included with ARMVIEW_CROSS_TRIPLET
# (the GNU triplet), ARMVIEW_CROSS_PROCESSOR, ARMVIEW_CROSS_QEMU and
# ARMVIEW_CROSS_DEBIAN_ARCH (the Debian architecture, which names its packages) set.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${ARMVIEW_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${ARMVIEW_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ARMVIEW_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${ARMVIEW_CROSS_TRIPLET})
# Programs are the build machine's; libraries and headers come from the multiarch folders.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# The build machine's fltk-config names its own libraries: keep FLTK's find module from
# running it, so that it finds the target's in /usr/lib/TRIPLET.
set(FLTK_CONFIG_SCRIPT "" CACHE FILEPATH "fltk-config, not used when cross-building")
# Nor from FLTK's own CMake files, found from the headers' folder otherwise: Debian 12's
# name the build machine's fluid.
set(FLTK_INCLUDE_DIR /usr/include CACHE PATH "FLTK's headers, the same for every architecture")
# pkg-config reads the target's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${ARMVIEW_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
# Tests and other built programs run under qemu (named, as there may be no binfmt_misc).
find_program(ARMVIEW_QEMU ${ARMVIEW_CROSS_QEMU})
if(ARMVIEW_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ARMVIEW_QEMU})
endif()

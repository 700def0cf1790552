# Cross build for 64-bit ARM with Debian's cross compiler and multiarch
# packages (scripts/check_arm64.sh installs both): libraries, CMake package
# files and pkg-config files of the arm64 packages live in
# /usr/lib/aarch64-linux-gnu, the headers they share with amd64 in /usr/include.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# CMAKE_LIBRARY_ARCHITECTURE makes find_library and find_package look in the
# arm64 folders; programs (pkg-config, the emulator) are the build machine's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
# Test programs run under qemu-user (ctest and gtest's test discovery use it);
# QEMU_CPU in the environment picks the emulated processor.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)

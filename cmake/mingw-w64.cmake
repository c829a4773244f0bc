# Cross-building the Windows platform layer on Debian with MinGW-w64
# (g++-mingw-w64-x86-64-posix: GCC with POSIX threads, so std::thread and
# std::mutex work). The test programs run through Wine, which ctest puts in
# front of every test command.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
# Programs that need no MinGW runtime DLL at run time.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

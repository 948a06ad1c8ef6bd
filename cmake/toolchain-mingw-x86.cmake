# Cross-build for Windows x86 with mingw-w64.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(MVB_MINGW_TRIPLE i686-w64-mingw32)
set(MVB_WINE_ARCH x86)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake")

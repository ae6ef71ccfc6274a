# The Windows build (RIVUVU_HOST=windows, cross-compiled with
# cmake/mingw-w64.cmake): GoogleTest from Debian's sources, the test suite
# run under Wine, and the release archive.

# Debian's libgtest-dev holds libraries for the build machine only; its
# sources (/usr/src/googletest) are built here with the cross compiler.
set(RIVUVU_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built for the cross build")
if(RIVUVU_TESTS AND NOT TARGET GTest::gtest)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${RIVUVU_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  add_library(GTest::gtest ALIAS gtest)
  add_library(GTest::gtest_main ALIAS gtest_main)
endif()

# The tests name the build's files by Windows paths: Wine's drive Z: is the
# build machine's root.
set(RIVUVU_TEST_PATH_PREFIX "Z:")

# Tests that cannot run on Windows, each with its reason; the suite leaves
# them out of rivuvu_tests.exe. Their Windows twins, where they have one,
# are in tests/windows/.
set(RIVUVU_WINDOWS_EXCLUDED_TESTS
  # the .deb package, man and the install layout of a POSIX system
  tests/e2e/install_test.cpp
  # chromium renders the exported pages; there is no Windows browser here
  tests/e2e/html_browser_test.cpp
  # pseudo-terminals (forkpty): the console path has its own Windows test
  tests/e2e/terminal_test.cpp
)

# The release archive: rivuvu.exe, an example rivuvu.DEF and the README,
# as rivuvu-VERSION-windows-x86_64.zip in the build folder.
set(RIVUVU_ZIP_NAME rivuvu-${PROJECT_VERSION}-windows-x86_64)
set(RIVUVU_ZIP_STAGE ${CMAKE_BINARY_DIR}/zip/${RIVUVU_ZIP_NAME})
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/${RIVUVU_ZIP_NAME}.zip
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/zip
  COMMAND ${CMAKE_COMMAND} -E make_directory ${RIVUVU_ZIP_STAGE}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:rivuvu> ${RIVUVU_ZIP_STAGE}/rivuvu.exe
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/share/rivuvu.def.example ${RIVUVU_ZIP_STAGE}/rivuvu.DEF
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/README.md ${RIVUVU_ZIP_STAGE}/README.md
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/examples/windows ${RIVUVU_ZIP_STAGE}/tools
  COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/zip
          ${CMAKE_COMMAND} -E tar cf ${CMAKE_BINARY_DIR}/${RIVUVU_ZIP_NAME}.zip --format=zip ${RIVUVU_ZIP_NAME}
  DEPENDS rivuvu ${CMAKE_SOURCE_DIR}/share/rivuvu.def.example ${CMAKE_SOURCE_DIR}/README.md
  COMMENT "The release archive ${RIVUVU_ZIP_NAME}.zip"
  VERBATIM)
add_custom_target(zip DEPENDS ${CMAKE_BINARY_DIR}/${RIVUVU_ZIP_NAME}.zip)

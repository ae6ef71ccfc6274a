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
  # GoogleTest's own CMake files name them GTest::gtest and GTest::gtest_main.
  target_compile_options(gtest PRIVATE -w)
  target_compile_options(gtest_main PRIVATE -w)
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
  # two runs forked and killed with signals while they write
  tests/robustness/concurrent_runs_test.cpp
  # a second user id and its groups in a shared folder
  tests/robustness/shared_folders_test.cpp
  tests/robustness/hostile_site_folders_test.cpp
  # tmpfs mounts in a mount namespace and RLIMIT_FSIZE: the Windows twin
  # fills a small Wine drive (tests/windows/full_disk_windows_test.cpp)
  tests/robustness/full_disk_test.cpp
  tests/robustness/utf8_full_disk_test.cpp
  tests/robustness/scratch_mount.cpp
  # RLIMIT_AS (ulimit -v), which Windows does not have
  tests/robustness/resource_limits_test.cpp
  # tools that are POSIX shell scripts run by /bin/sh (its own twin:
  # tests/windows/windows_tools_test.cpp with .bat tools; tools_test.cpp
  # runs on both hosts with tool.sh or tool.bat)
  tests/tools/run_tool_test.cpp
  tests/robustness/tool_faults_test.cpp
)

# The release archive: rivuvu.exe, an example rivuvu.DEF and the README,
# as rivuvu-VERSION-windows-x86_64.zip in the build folder.
set(RIVUVU_ZIP_NAME rivuvu-${PROJECT_VERSION}-windows-x86_64)
set(RIVUVU_ZIP_STAGE ${CMAKE_BINARY_DIR}/zip/${RIVUVU_ZIP_NAME})
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/${RIVUVU_ZIP_NAME}.zip
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/zip
  COMMAND ${CMAKE_COMMAND} -E make_directory ${RIVUVU_ZIP_STAGE}
  COMMAND ${CMAKE_STRIP} -o ${RIVUVU_ZIP_STAGE}/rivuvu.exe $<TARGET_FILE:rivuvu>
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/share/rivuvu.def.windows ${RIVUVU_ZIP_STAGE}/rivuvu.DEF
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/README.md ${RIVUVU_ZIP_STAGE}/README.md
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/examples/windows ${RIVUVU_ZIP_STAGE}/tools
  COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/zip
          ${CMAKE_COMMAND} -E tar cf ${CMAKE_BINARY_DIR}/${RIVUVU_ZIP_NAME}.zip --format=zip ${RIVUVU_ZIP_NAME}
  DEPENDS rivuvu ${CMAKE_SOURCE_DIR}/share/rivuvu.def.windows ${CMAKE_SOURCE_DIR}/README.md
  COMMENT "The release archive ${RIVUVU_ZIP_NAME}.zip"
  VERBATIM)
add_custom_target(zip DEPENDS ${CMAKE_BINARY_DIR}/${RIVUVU_ZIP_NAME}.zip)

# The POSIX calls that the portable tests make, for the test sources alone.
set(RIVUVU_TEST_COMPILE_OPTIONS -include ${CMAKE_SOURCE_DIR}/tests/windows/posix_shim.h)

# A tool that is a program (tests/windows/windows_host_test.cpp): batch
# files are not the only tools.
if(RIVUVU_TESTS)
  add_executable(rivuvu_arg_logger tests/windows/arg_logger.cpp)
  set(RIVUVU_WINDOWS_TEST_DEFINITIONS RIVUVU_ARG_LOGGER="Z:$<TARGET_FILE:rivuvu_arg_logger>")
endif()

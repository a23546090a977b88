# The Windows test executable. GoogleTest is built from Debian's sources with the cross compiler;
# tests that need a pseudo-terminal, libvterm, the terminal library or POSIX calls stay out, file
# by file; a small program the console tests attach to is built beside it.
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(TOPOSHIFT_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
if(NOT EXISTS ${TOPOSHIFT_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest's sources are missing: install the Debian package googletest")
endif()
add_subdirectory(${TOPOSHIFT_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

set(TOPOSHIFT_POSIX_ONLY_TESTS
    tests/e2e/                          # the Linux program in a pseudo-terminal, via libvterm
    tests/support/pty_session.cpp
    tests/support/big_database.cpp
    tests/support/small_disk.cpp        # a tmpfs mounted for the end-to-end tests
    tests/support/open_handles.cpp      # its Windows twin is win32_open_handles.cpp
    tests/console/terminal_test.cpp     # the ncursesw backend
    tests/console/key_decode_test.cpp   # characters read in the C.UTF-8 locale
    tests/text/cp437_test.cpp           # cell widths by wcwidth, a POSIX call
    tests/console/locale_text_test.cpp  # the C library's locales; Windows text is UTF-8
    tests/companion/change_overlay_test.cpp  # the preview's overlay against POSIX's answers
    tests/companion/posix_report_file_test.cpp  # modes, links, FIFOs and signals of POSIX
    tests/pafdb/posix_file_system_test.cpp  # the POSIX file system and its table of calls
    tests/pafdb/host_path_test.cpp      # names that differ only in case, side by side
    tests/pafdb/posix_lock_test.cpp     # flock; the Windows lock is in win32_file_system_test
    tests/testfs/memory_file_system_test.cpp  # the in-memory model of it, against the host
    tests/testfs/copy_calls_test.cpp    # the same model's copy calls, against POSIX
    tests/reliability/unwritable_database_test.cpp  # FIFOs and symbolic links to devices
    tests/support/tool_run.cpp          # runs the Linux tools with fork and poll
    tests/tools/                        # the Linux tools, run through a shell
    tests/support/win32_console_holder.cpp)  # a program of its own, below
foreach(excluded ${TOPOSHIFT_POSIX_ONLY_TESTS})
  set(kept)
  foreach(source ${TOPOSHIFT_TEST_SOURCES})
    string(FIND "${source}" "${CMAKE_SOURCE_DIR}/${excluded}" at)
    if(NOT at EQUAL 0)
      list(APPEND kept ${source})
    endif()
  endforeach()
  set(TOPOSHIFT_TEST_SOURCES ${kept})
endforeach()

# A dangling symbolic link for the test of the exclusive create: Windows programs under wine see
# the build machine's links (as drive Z:) and cannot make one themselves.
set(TOPOSHIFT_LINK_FIXTURE ${CMAKE_BINARY_DIR}/link-fixture)
file(MAKE_DIRECTORY ${TOPOSHIFT_LINK_FIXTURE}/db ${TOPOSHIFT_LINK_FIXTURE}/outside)
if(NOT IS_SYMLINK ${TOPOSHIFT_LINK_FIXTURE}/db/MARR2.DAT)
  file(CREATE_LINK ../outside/MARR2.DAT ${TOPOSHIFT_LINK_FIXTURE}/db/MARR2.DAT SYMBOLIC)
endif()
set(TOPOSHIFT_TEST_HOST_DEFINITIONS TOPOSHIFT_LINK_FIXTURE="Z:${TOPOSHIFT_LINK_FIXTURE}")

# Holds a pseudo console open for the console tests, which attach to it.
add_executable(win32_console_holder ${CMAKE_SOURCE_DIR}/tests/support/win32_console_holder.cpp)
set(TOPOSHIFT_TEST_HOST_LIBRARIES)

cmake_minimum_required(VERSION 3.25)
# The build refuses what would make the arithmetic inexact, with a message
# that says why, and accepts the modes that keep it exact.
#   cmake -DSOURCE_DIR=<tree> -DWORK_DIR=<scratch> -DCXX=<compiler> -DCLANG=<clang++> -P check_exact_build.cmake

set(failures "")

# A file that computes, compiled with the project's flags and one more after them.
function(expect_compile_refused compiler extra expected)
  execute_process(
    COMMAND ${compiler} -std=c++20 -I${SOURCE_DIR} -ffp-contract=off -fno-fast-math ${extra}
            -fsyntax-only ${SOURCE_DIR}/core/escape.cpp
    RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REGEX REPLACE "[ \t\r\n]+" " " out "${out}")
  if(NOT failed OR NOT out MATCHES "${expected}")
    set(failures "${failures}\n${compiler} ${extra}: compiled, or without \"${expected}\":\n${out}" PARENT_SCOPE)
  endif()
endfunction()

# The Qt-free project configured with these compiler flags.
function(expect_configure compiler flags expected)
  string(MAKE_C_IDENTIFIER "${compiler}${flags}" name)
  set(dir "${WORK_DIR}/${name}")
  file(REMOVE_RECURSE "${dir}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${dir} -DMORAVEL_GUI=OFF -DBUILD_TESTING=OFF
            -DMORAVEL_BENCH=OFF -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=${compiler}
            "-DCMAKE_CXX_FLAGS=${flags}"
    RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  file(REMOVE_RECURSE "${dir}")
  string(REGEX REPLACE "[ \t\r\n]+" " " out "${out}")  # CMake wraps its messages
  if(expected STREQUAL "accepted")
    if(failed)
      set(failures "${failures}\n${compiler} '${flags}': refused:\n${out}" PARENT_SCOPE)
    endif()
  elseif(NOT failed OR NOT out MATCHES "${expected}")
    set(failures "${failures}\n${compiler} '${flags}': accepted, or without \"${expected}\":\n${out}" PARENT_SCOPE)
  endif()
endfunction()

expect_compile_refused(${CXX} -ffast-math "must not be built with fast-math")
expect_compile_refused(${CXX} -ffinite-math-only "must not be built with fast-math")
# What a target other than x86-64 looks like to the sources.
expect_compile_refused(${CXX} -U__x86_64__ "this target is not x86-64")

expect_configure(${CXX} "-O2" accepted)
expect_configure(${CXX} "-ffast-math" "-ffast-math is not allowed")
expect_configure(${CXX} "-O2 -Ofast" "-Ofast is not allowed")
expect_configure(${CLANG} "-O3 -ffp-exception-behavior=ignore" accepted)
expect_configure(${CLANG} "-ffp-exception-behavior=maytrap" "exception behaviour is \"maytrap\"")
expect_configure(${CLANG} "-ffp-exception-behavior=strict" "exception behaviour is \"strict\"")
expect_configure(${CLANG} "-ffp-model=strict" "exception behaviour is \"strict\"")

if(failures)
  message(FATAL_ERROR "${failures}")
endif()

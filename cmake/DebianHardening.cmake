# Builds every target with the hardening Debian builds its packages with, as dpkg-buildflags
# gives it: the stack protector, _FORTIFY_SOURCE=2, relro and bind-now (the compiler makes
# position-independent executables by itself). The optimisation and debug flags stay the build
# type's, and the source paths stay whole in the debug information. Not for the sanitizer and
# fuzzing builds, whose instrumentation the fortified functions would bypass.
option(BOARDTERM_HARDEN "Build with the hardening flags of dpkg-buildflags (where it is installed)" ON)
if(NOT BOARDTERM_HARDEN OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR BOARDTERM_SANITIZE
   OR BOARDTERM_FUZZ)
    return()
endif()
find_program(BT_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT BT_DPKG_BUILDFLAGS)
    message(STATUS "dpkg-buildflags not found: building without Debian's hardening flags")
    return()
endif()

function(bt_debian_build_flags Kind Result)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env
                "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-fixfilepath,-fixdebugpath"
                "DEB_CXXFLAGS_MAINT_STRIP=-g -O2" ${BT_DPKG_BUILDFLAGS} --get ${Kind}
        OUTPUT_VARIABLE Flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(Flags UNIX_COMMAND "${Flags}")
    set(${Result} ${Flags} PARENT_SCOPE)
endfunction()
bt_debian_build_flags(CPPFLAGS BT_HARDENING_CPPFLAGS)
bt_debian_build_flags(CXXFLAGS BT_HARDENING_CXXFLAGS)
bt_debian_build_flags(LDFLAGS BT_HARDENING_LDFLAGS)
# _FORTIFY_SOURCE needs the optimiser: without it the C library warns on every file.
add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:${BT_HARDENING_CPPFLAGS}>"
                    ${BT_HARDENING_CXXFLAGS})
add_link_options(${BT_HARDENING_LDFLAGS})

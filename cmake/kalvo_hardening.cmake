# The distribution's hardening, as dpkg-buildflags gives it with every feature on: stack
# protector, fortified C library calls, format checks, relocations read-only and bound at
# start. The optimisation and debug flags stay the build type's. Fortification needs an
# optimised build, and sanitizer builds bring their own instrumentation.
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(DPKG_BUILDFLAGS AND NOT KALVO_SANITIZE AND CMAKE_BUILD_TYPE MATCHES "Rel")
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                    ${DPKG_BUILDFLAGS} --get ${kind}
            OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
        separate_arguments(flags UNIX_COMMAND "${flags}")
        list(FILTER flags EXCLUDE REGEX "^-(g|O[0-9s]?|ffile-prefix-map=.*)$")
        set(KALVO_HARDENING_${kind} ${flags})
    endforeach()
    add_compile_options(${KALVO_HARDENING_CPPFLAGS} ${KALVO_HARDENING_CXXFLAGS})
    add_link_options(${KALVO_HARDENING_LDFLAGS})
endif()

# Reproducible: no folder the build ran in is kept in what it makes (debug information,
# __FILE__), so two builds of one commit in two folders are byte for byte the same; the
# build folder's map comes last to win for a build folder inside the sources. The time of
# the last commit stands for "now" in what would carry the time of the build (manual pages,
# package archives), unless SOURCE_DATE_EPOCH says otherwise.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                    -ffile-prefix-map=${PROJECT_BINARY_DIR}=./build)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(KALVO_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
    execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE KALVO_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET RESULT_VARIABLE failed)
    if(failed OR NOT KALVO_SOURCE_DATE_EPOCH)
        # No history (a source archive): the archive's own date would be better than none.
        file(TIMESTAMP ${PROJECT_SOURCE_DIR}/CMakeLists.txt KALVO_SOURCE_DATE_EPOCH "%s" UTC)
    endif()
endif()

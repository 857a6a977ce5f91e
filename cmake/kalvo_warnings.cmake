# Warnings are errors for the project's developers and CI, who ask for it (the README's test
# command); a packager's build, with another compiler or optimisation level, shows them
# without failing. Third-party headers come in as system includes.
option(KALVO_WERROR "Treat warnings as errors" OFF)
function(kalvo_target_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(KALVO_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# The Qt-free core and its tests take the sanitizer chosen with KALVO_SANITIZE.
function(kalvo_sanitize target)
    if(KALVO_SANITIZE STREQUAL "address")
        target_compile_options(${target} PUBLIC -fsanitize=address,undefined -fno-omit-frame-pointer
                                                -fno-sanitize-recover=all)
        target_link_options(${target} PUBLIC -fsanitize=address,undefined)
    elseif(KALVO_SANITIZE STREQUAL "thread")
        target_compile_options(${target} PUBLIC -fsanitize=thread -fno-omit-frame-pointer)
        target_link_options(${target} PUBLIC -fsanitize=thread)
    elseif(KALVO_SANITIZE)
        message(FATAL_ERROR "KALVO_SANITIZE must be empty, address or thread")
    endif()
endfunction()

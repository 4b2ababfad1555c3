# Run by CPack on the staged tree, before it packs it. strip leaves the compilers' .comment
# section (their version strings) in the programs; Debian's own packages go without it.
file(GLOB_RECURSE programs LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*/bin/*")
foreach(program IN LISTS programs)
    execute_process(
        COMMAND ${CPACK_ROZOVUV_OBJCOPY} --remove-section=.comment --remove-section=.note ${program}
        RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "objcopy could not clean ${program}")
    endif()
endforeach()

# Man pages are installed gzip-compressed, as Debian ships them: gzip -9n, so that the file
# holds neither the source's name nor a time stamp and every build makes the same bytes.
find_program(GZIP_PROGRAM gzip REQUIRED)

# Compresses dist/PAGE (such as stickmend-cli.1) into the build tree when TARGET is built and
# installs it under share/man/man1.
function(stickmend_man_page page target)
  set(source ${PROJECT_SOURCE_DIR}/dist/${page})
  set(dir ${PROJECT_BINARY_DIR}/man)
  set(compressed ${dir}/${page}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${dir}/${page}
    COMMAND ${GZIP_PROGRAM} -9nf ${dir}/${page}
    DEPENDS ${source}
    COMMENT "Compressing the man page ${page}"
    VERBATIM)
  add_custom_target(${target}_man DEPENDS ${compressed})
  add_dependencies(${target} ${target}_man)
  install(FILES ${compressed} DESTINATION share/man/man1)
endfunction()

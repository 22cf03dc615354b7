# Run by cmake --install: the manual page, naming the folders of the prefix it is installed under
# (~/.local/lib/keyblend, /usr/lib/keyblend, ...), compressed as Debian keeps it.
# In: KEYBLEND_MANUAL_TEMPLATE (keyblend.1.in), KEYBLEND_VERSION, KEYBLEND_MANUAL_STAGED (where to
# write it first).

# A path as roff prints it inside a quoted macro argument: backslashes, hyphens (else printed as
# typographic hyphens, which a copied path would not match) and double quotes escaped.
function(roff_path out path)
  string(REPLACE "\\" "\\e" path "${path}")
  string(REPLACE "-" "\\-" path "${path}")
  string(REPLACE "\"" "\\(dq" path "${path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

roff_path(lib "${CMAKE_INSTALL_PREFIX}/lib/keyblend")
roff_path(bin "${CMAKE_INSTALL_PREFIX}/bin/keyblend")
roff_path(doc "${CMAKE_INSTALL_PREFIX}/share/doc/keyblend")
file(READ "${KEYBLEND_MANUAL_TEMPLATE}" page)
string(REPLACE "@PROJECT_VERSION@" "${KEYBLEND_VERSION}" page "${page}")
string(REPLACE "@KEYBLEND_MAN_LIB@" "${lib}" page "${page}")
string(REPLACE "@KEYBLEND_MAN_BIN@" "${bin}" page "${page}")
string(REPLACE "@KEYBLEND_MAN_DOC@" "${doc}" page "${page}")
file(WRITE "${KEYBLEND_MANUAL_STAGED}" "${page}")
# No name and no time stamp in the compressed file, so that the package builds the same each time.
execute_process(COMMAND gzip -9nf "${KEYBLEND_MANUAL_STAGED}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip could not compress ${KEYBLEND_MANUAL_STAGED}")
endif()
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/man/man1" TYPE FILE
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ FILES "${KEYBLEND_MANUAL_STAGED}.gz")

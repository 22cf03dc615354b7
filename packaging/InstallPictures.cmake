# Run by cmake --install: lays the demo pictures beside the installed program, except where the
# folder already holds a picture of the user's own under that name. That one is kept, and the
# install says so; delete it first to get the demo picture back.
# In: KEYBLEND_DEMO_DIR (where the build drew the demo pictures).
set(folder "${CMAKE_INSTALL_PREFIX}/lib/keyblend")
foreach(name "Облака.bmp" "img.bmp")
  set(installed "$ENV{DESTDIR}${folder}/${name}")
  set(demo "${KEYBLEND_DEMO_DIR}/${name}")
  set(own FALSE)
  if(IS_SYMLINK "${installed}" OR IS_DIRECTORY "${installed}")
    set(own TRUE)
  elseif(EXISTS "${installed}")
    file(SHA256 "${installed}" installed_hash)
    file(SHA256 "${demo}" demo_hash)
    if(NOT installed_hash STREQUAL demo_hash)
      set(own TRUE)
    endif()
  endif()
  if(own)
    message(STATUS "Keeping your own picture: ${installed} (the demo picture is not installed over it)")
  else()
    file(INSTALL DESTINATION "${folder}" TYPE FILE
      PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ FILES "${demo}")
  endif()
endforeach()

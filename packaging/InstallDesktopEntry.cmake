# Run by cmake --install: the menu entry, whose Exec names the installed command by its full path,
# so that it starts whether or not PREFIX/bin is on the desktop's PATH.
# In: KEYBLEND_DESKTOP_TEMPLATE (keyblend.desktop.in), KEYBLEND_DESKTOP_STAGED (where to write it first).
set(command "${CMAKE_INSTALL_PREFIX}/bin/keyblend")
# Desktop entries quote an argument with anything but plain characters and escape " ` $ \ inside
# it; the file's own string escaping then doubles every backslash once more.
if(command MATCHES "[^A-Za-z0-9/._+-]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" command "${command}")
  string(REPLACE "\\" "\\\\" command "${command}")
  string(REPLACE "%" "%%" command "${command}")
  set(command "\"${command}\"")
endif()
file(READ "${KEYBLEND_DESKTOP_TEMPLATE}" entry)
string(REPLACE "@KEYBLEND_EXEC@" "${command}" entry "${entry}")
file(WRITE "${KEYBLEND_DESKTOP_STAGED}" "${entry}")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ FILES "${KEYBLEND_DESKTOP_STAGED}")

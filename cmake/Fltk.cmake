# FLTK as the imported target FLTK::fltk (Debian's own CMake files for FLTK name libraries that are not
# installed). The headers are found where FL/Fl.H lies; the libraries are what fltk-config names.
#
# fltk-config --cxxflags is not used for the include folders: it also names those of FLTK's optional
# cairo support (cairo, glib), which libfltk1.3-dev does not install and the program never includes.
# Its -D flags are kept (but not _FORTIFY_SOURCE, which the presets set).
include_guard(GLOBAL)

find_program(FLTK_CONFIG fltk-config REQUIRED)
find_path(FLTK_INCLUDE_DIR FL/Fl.H REQUIRED)
execute_process(COMMAND ${FLTK_CONFIG} --cxxflags OUTPUT_VARIABLE fltk_cxxflags OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${FLTK_CONFIG} --ldflags OUTPUT_VARIABLE fltk_ldflags OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
separate_arguments(fltk_cxxflags UNIX_COMMAND "${fltk_cxxflags}")
separate_arguments(fltk_ldflags UNIX_COMMAND "${fltk_ldflags}")
set(fltk_definitions ${fltk_cxxflags})
list(FILTER fltk_definitions INCLUDE REGEX "^-D")
list(FILTER fltk_definitions EXCLUDE REGEX "^-D_FORTIFY")

# Include folders of imported targets are system folders to the compiler: FLTK's warnings never
# reach ours.
add_library(FLTK::fltk INTERFACE IMPORTED)
set_target_properties(FLTK::fltk PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${FLTK_INCLUDE_DIR}"
  INTERFACE_COMPILE_OPTIONS "${fltk_definitions}"
  INTERFACE_LINK_LIBRARIES "${fltk_ldflags}")

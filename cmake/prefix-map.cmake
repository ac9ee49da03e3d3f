# Maps build folders away in what the compiler writes (__FILE__, debug information), so that
# what is built is the same wherever the tree is: ARMVIEW_PREFIX_MAP is a list of OLD=NEW.
# Each is a compile option of its own, which CMake quotes: a folder whose path holds a space
# stays whole, where it would be split in CMAKE_CXX_FLAGS. Included by armview's build, and
# by the toolkit's for Windows (CMAKE_PROJECT_FLTK_INCLUDE).
# At link time too: with link-time optimisation (Ubuntu's flags ask for it) the debug
# information is written by the link, whose build ID covers it, stripped or not.
foreach(map IN LISTS ARMVIEW_PREFIX_MAP)
  add_compile_options("-ffile-prefix-map=${map}")
  add_link_options("-ffile-prefix-map=${map}")
endforeach()

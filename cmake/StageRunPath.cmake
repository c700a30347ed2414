# cmake -DSOURCE=<file> -DDESTINATION=<file> -P StageRunPath.cmake
#
# Copies a program or library into a staged folder and points its run path at
# that folder alone ("$ORIGIN"), so that the folder works wherever it is
# copied: the libraries it needs from the build tree are staged beside it. A
# file without a run path needs nothing of the build tree and keeps none.
if(NOT SOURCE OR NOT DESTINATION)
  message(FATAL_ERROR "StageRunPath.cmake needs SOURCE and DESTINATION")
endif()
file(COPY_FILE ${SOURCE} ${DESTINATION} ONLY_IF_DIFFERENT)
file(READ_ELF ${DESTINATION} RUNPATH runpath RPATH rpath)
if(runpath OR rpath)
  file(RPATH_SET FILE ${DESTINATION} NEW_RPATH "\$ORIGIN")
endif()

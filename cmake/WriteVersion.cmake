# Writes Version.h from its template with the source's commit, at every
# build, and only when it changed, so that a new commit is never missed and
# an unchanged one rebuilds nothing.
#   cmake -DSOURCE=... -DOUTPUT=... -DPROJECT_VERSION=... -P WriteVersion.cmake
execute_process(COMMAND git -C ${SOURCE} rev-parse --short=12 HEAD
  OUTPUT_VARIABLE STREAMTEST_COMMIT OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
configure_file(${SOURCE}/cmake/Version.h.in ${OUTPUT}.new @ONLY)
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)

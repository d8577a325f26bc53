# The runner's files, layer by layer: its own build and the report fuzzer's
# take them from here, so that a file added to a layer reaches both.
set(runner_dir ${CMAKE_CURRENT_LIST_DIR})
set(RUNNER_COMMON_SOURCES
  ${runner_dir}/common/Console.cpp
  ${runner_dir}/common/Files.cpp
  ${runner_dir}/common/FrameRate.cpp
  ${runner_dir}/common/Lists.cpp
  ${runner_dir}/common/TimeText.cpp)
# What differs from one kind of system to another, each in files of its own.
if(WIN32)
  set(runner_system Windows)
else()
  set(runner_system Posix)
endif()
list(APPEND RUNNER_COMMON_SOURCES ${runner_dir}/common/Calendar${runner_system}.cpp
  ${runner_dir}/common/Files${runner_system}.cpp ${runner_dir}/common/Terminal${runner_system}.cpp)
set(RUNNER_FIGURES_SOURCES
  ${runner_dir}/figures/Batches.cpp
  ${runner_dir}/figures/ExitStatus.cpp
  ${runner_dir}/figures/FailureKinds.cpp
  ${runner_dir}/figures/Histogram.cpp
  ${runner_dir}/figures/Methods.cpp
  ${runner_dir}/figures/Outliers.cpp
  ${runner_dir}/figures/RecordFields.cpp
  ${runner_dir}/figures/Records.cpp
  ${runner_dir}/figures/RunFigures.cpp
  ${runner_dir}/figures/Statistics.cpp
  ${runner_dir}/figures/SummaryText.cpp
  ${runner_dir}/figures/Tally.cpp
  ${runner_dir}/figures/Wording.cpp)
set(RUNNER_REPORT_SOURCES
  ${runner_dir}/report/Comparison.cpp
  ${runner_dir}/report/ComparisonJson.cpp
  ${runner_dir}/report/Chart.cpp
  ${runner_dir}/report/Glance.cpp
  ${runner_dir}/report/History.cpp
  ${runner_dir}/report/HistoryCharts.cpp
  ${runner_dir}/report/HistoryCommand.cpp
  ${runner_dir}/report/HtmlPage.cpp
  ${runner_dir}/report/Junit.cpp
  ${runner_dir}/report/ReportCommand.cpp
  ${runner_dir}/report/ReportReader.cpp
  ${runner_dir}/report/RunCharts.cpp
  ${runner_dir}/report/Standouts.cpp
  ${runner_dir}/report/Words.cpp)
set(RUNNER_CLI_SOURCES
  ${runner_dir}/cli/Options.cpp)
list(APPEND RUNNER_CLI_SOURCES ${runner_dir}/cli/Arguments${runner_system}.cpp)
set(RUNNER_RUN_SOURCES
  ${runner_dir}/run/BoardList.cpp
  ${runner_dir}/run/Interrupt.cpp
  ${runner_dir}/run/PassPrinter.cpp
  ${runner_dir}/run/PassRecorder.cpp
  ${runner_dir}/run/Probe.cpp
  ${runner_dir}/run/Progress.cpp
  ${runner_dir}/run/Recording.cpp
  ${runner_dir}/run/ReportWriter.cpp
  ${runner_dir}/run/RunEnd.cpp
  ${runner_dir}/run/Setup.cpp
  ${runner_dir}/run/Soak.cpp
  ${runner_dir}/run/StopRule.cpp
  ${runner_dir}/run/Watchdog.cpp)
list(APPEND RUNNER_RUN_SOURCES ${runner_dir}/run/System${runner_system}.cpp
  ${runner_dir}/run/StopSignals${runner_system}.cpp)
set(RUNNER_INCLUDE_DIRS
  ${runner_dir}/common ${runner_dir}/figures ${runner_dir}/report ${runner_dir}/cli)
unset(runner_dir)
unset(runner_system)

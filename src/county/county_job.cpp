#include "county/county_job.h"

#include "county/county_dialog.h"
#include "county/county_pass.h"
#include "county/county_screen.h"

namespace toposhift::county {

CountyJobRun prepareCountyJob(console::Console& con, pafdb::Files& files,
                              std::string_view dataPath, pafdb::PairTable& pairs) {
  CountyJobRun run;
  run.request = countyDialog(con);
  CountyResolutionScreen lines(con);
  run.resolution = resolveCountyRequest(files, dataPath, run.request, pairs, lines);
  if (run.resolution.gaveUp != pafdb::CountyGiveUp::None) {
    // The job goes back to the menu once the user has read why.
    showGivingUp(con, run.resolution.gaveUp);
    closeAfterGivingUp(files);
  }
  return run;
}

}  // namespace toposhift::county

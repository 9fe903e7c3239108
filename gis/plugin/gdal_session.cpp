/*
 * Each session registers GDAL's drivers and turns off side files once per process, then pushes an
 * error handler that keeps GDAL's first warning and first failure text until the destructor pops
 * it. Because handlers form a stack, sessions must end in the reverse order they began.
 */
#include "gis/plugin/gdal_session.h"

#include <mutex>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>

GdalSession::GdalSession() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Reading an image must never leave an .aux.xml beside it.
    CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
    GDALAllRegister();
  });
  CPLPushErrorHandlerEx(
      [](CPLErr level, CPLErrorNum, const char* text) {
        auto* session = static_cast<GdalSession*>(CPLGetErrorHandlerUserData());
        std::string& first = level >= CE_Failure ? session->first_failure_ : session->first_warning_;
        // Debug messages below CE_Warning are dropped, and once a slot holds text it is kept, so
        // message() reports the first cause rather than the errors that followed from it.
        if (level >= CE_Warning && first.empty() && text) first = text;
      },
      this);
  CPLErrorReset();
}

GdalSession::~GdalSession() { CPLPopErrorHandler(); }

std::string GdalSession::message() const {
  const std::string& text = first_failure_.empty() ? first_warning_ : first_failure_;
  return text.empty() ? std::string() : ": " + text;
}

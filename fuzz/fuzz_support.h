#pragma once

// What the fuzz targets share: an application object for the parts that need one, made once
// for the run from LLVMFuzzerInitialize, with the app's log switched off so that the fuzzer's
// own output stays readable.
namespace solvane::fuzz {

// A GUI application on the offscreen platform (painting, fonts).
void startGuiApplication(int* argc, char*** argv);

// A core application (event loop, timers, files).
void startCoreApplication(int* argc, char*** argv);

}  // namespace solvane::fuzz

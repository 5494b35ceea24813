#pragma once
// The names of the files the program keeps, each spelled once. The data files
// live in the program directory (the directory of the running executable);
// the three logs live in the log directory that the settings name.

namespace tavrin {

// In the program directory.
inline constexpr const char *kCatalogueFileName = "class.mdb";         // the catalogue
inline constexpr const char *kTreeFileName = "testlevel.bin";          // the category tree
inline constexpr const char *kYearsFileName = "years.ini";             // publication-year intervals
inline constexpr const char *kResultTemplateFileName = "sr.mdb";       // template of database results
inline constexpr const char *kAccessResultTemplateFileName = "sr-access.mdb"; // the same as a real Access file
inline constexpr const char *kHelpFileName = "help.html";              // the user guide
inline constexpr const char *kSettingsFileName = "tavrin.ini";         // the settings
inline constexpr const char *kHistoryFileName = "历史纪录.dat";        // the export history
inline constexpr const char *kProgramFileName = "tavrin";              // the program itself
inline constexpr const char *kCompanionFileName = "tavrin-catalogue";  // the command-line companion

// In the log directory.
inline constexpr const char *kOperationLogName = "LogFile.log";
inline constexpr const char *kExceptionLogName = "TavrinException.log";
inline constexpr const char *kStatisticsErrorLogName = "err.txt";

} // namespace tavrin

// A fresh temporary folder with the settings store loaded for a run rooted in it.
#include "support/TestFolder.h"

#include "Settings.h"
#include "helpers/helper_GetBaseNames.h"

TestFolder::TestFolder()
{
    if (isValid())
        Settings::load(GetBaseNames(path(), QStringLiteral("to_include"), hostPlatform(), path(), false));
}

void TestFolder::placeWorkingFiles()
{
    Settings::General().setValue("h5_db", filePath(QStringLiteral("h5_db.h5")));
    Settings::General().setValue("sqlite_db", filePath(QStringLiteral("sqlite_db.db")));
    Settings::General().setValue("index_temp_path", path());
}

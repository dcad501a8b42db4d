/*
 * Shows an action sheet whose two rows call the export and the import picker directly; it keeps no
 * state itself.
 */
#include "settings/backup/settings_backup_sheet.h"

#include "settings/backup/settings_backup.h"
#include "settings/page/top_view_controller.h"
#include "ui/sheets.h"

void TLShowSettingsBackupSheet() {
  TalvoActionSheetView::showWithTitle(
      "插件备份与恢复",
      {TalvoSheetAction::actionWithTitle("备份配置", &TLExportSettingsBackup),
       TalvoSheetAction::actionWithTitle("恢复配置", &TLShowSettingsBackupImportPicker)},
      TLTopViewController());
}

// The settings page's backup row: a sheet "插件备份与恢复" with "备份配置" (export through the document
// picker) and "恢复配置" (the picker for a backup to restore), from the top view controller.
#pragma once

void TLShowSettingsBackupSheet();


    // ---- Setup & Data logic ----
    // CSV reading and writing, backup and import formats, and the migration
    // of the earlier apps' stored data go here.

    // The workspace backup: the whole document, nothing added or left out,
    // keys in the order the records hold them, two-space indent and no final
    // line break. The import recognises it by its three arrays (validData).
    const BACKUP_FILE = "trackwell_full_backup.json";
    const BACKUP_TYPE = "application/json";

    function backupText(document) {
      return JSON.stringify(document, null, 2);
    }

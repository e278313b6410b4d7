
    // ---- Setup & Data logic ----
    // CSV reading and writing, backup and import formats, and the migration
    // of the earlier apps' stored data go here.

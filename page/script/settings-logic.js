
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

    // ---- CSV ----
    // Every field is quoted, rows end in CR LF and the last row has no line
    // break, so the files open the same in every spreadsheet.
    const CSV_TYPE = "text/csv;charset=utf-8";

    // A spreadsheet runs a cell that starts with one of these as a formula,
    // even after leading blanks or control characters; an apostrophe in front
    // makes it plain text.
    const CSV_FORMULA_START = /^[\u0000-\u0020]*[=+@-]/;

    function csvField(value) {
      let text = textOf(value);
      if (CSV_FORMULA_START.test(text)) text = "'" + text;
      return '"' + text.replace(/"/g, '""') + '"';
    }

    function toCSV(rows) {
      return rows.map((row) => row.map(csvField).join(",")).join("\r\n");
    }

    // The rows of a CSV text as objects named by the header row. A header
    // alone gives nothing; rows with only blank fields are dropped; short
    // rows read empty text for their missing fields.
    function parseCSV(input) {
      const text = textOf(input);
      const rows = [];
      let row = [];
      let field = "";
      let quoted = false;
      for (let i = 0; i < text.length; i++) {
        const c = text[i];
        if (quoted) {
          if (c === '"') {
            if (text[i + 1] === '"') {
              field += '"';
              i++;
            } else {
              quoted = false;
            }
          } else {
            field += c;
          }
        } else if (c === '"') {
          quoted = true;
        } else if (c === ",") {
          row.push(field);
          field = "";
        } else if (c === "\n") {
          row.push(field.endsWith("\r") ? field.slice(0, -1) : field);
          field = "";
          rows.push(row);
          row = [];
        } else {
          field += c;
        }
      }
      if (row.length > 0 || field !== "") {
        row.push(field);
        rows.push(row);
      }
      if (rows.length < 2) return [];
      // trim() also takes off the byte-order mark a spreadsheet may write
      // before the first name.
      const header = rows[0].map((name) => name.trim());
      const objects = [];
      for (let r = 1; r < rows.length; r++) {
        const fields = rows[r];
        if (!fields.some((value) => value.trim() !== "")) continue;
        const object = {};
        header.forEach((name, i) => {
          // Defined, not assigned, so a column named like an object's own
          // machinery ("__proto__") is read as plain data.
          Object.defineProperty(object, name, {
            value: i < fields.length ? fields[i] : "", enumerable: true, writable: true, configurable: true,
          });
        });
        objects.push(object);
      }
      return objects;
    }

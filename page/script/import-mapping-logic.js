
    // ---- Playlist lists with columns of their own ----
    // A curator directory or a spreadsheet names its columns its own way and
    // may separate them with semicolons or tabs. Before such a file comes in
    // the artist says which column fills which field, starting from a guess
    // made from the header names; the choice is kept in the workspace for
    // the next file with the same columns.

    // The fields a column can fill, in the order the mapping step lists
    // them. The words are header spellings, most telling first; they are
    // compared as mappingKey reads them, so case, accents, blanks and
    // punctuation do not matter.
    const MAPPING_FIELDS = [
      {
        field: "name", label: "Playlist name", required: true,
        words: ["Playlist Name", "Playlist", "Playlist Title", "Name", "Title", "Titel", "Playlistname", "Playlist-Titel",
          "Nom de la playlist", "Nom de playlist", "Nom", "Titre", "Nombre de la playlist", "Nombre", "Título",
          "Nome della playlist", "Nome playlist", "Nome", "Titolo", "Naam", "Playlist naam", "List name"],
      },
      {
        field: "curator", label: "Curator",
        words: ["Curator Name", "Curator", "Kurator", "Kuratorin", "Curateur", "Curatrice", "Curador", "Curadora", "Curatore",
          "Owner", "Playlist Owner", "Owner Name", "Inhaber", "Propriétaire", "Contact", "Contact Name", "Kontakt",
          "Creator", "Ersteller", "Créateur", "Creador", "Autor", "Auteur"],
      },
      {
        field: "url", label: "Submission or playlist link",
        words: ["Submission URL", "Submission Link", "Submission Page", "Submit URL", "Submit Link", "URL", "Link", "Links",
          "Spotify URL", "Spotify Link", "Playlist URL", "Playlist Link", "Website", "Web", "Lien", "Lien de soumission",
          "Enlace", "Adresse", "Address", "Indirizzo", "Href"],
      },
      {
        field: "followers", label: "Followers",
        words: ["Followers", "Follower", "Follower Count", "Followers Count", "Number of Followers", "Abonnenten",
          "Seguidores", "Abonnés", "Abonnes", "Followers Spotify", "Volgers", "Iscritti", "Subscribers", "Fans", "Audience",
          "Reach"],
      },
      {
        field: "genres", label: "Genres",
        words: ["Genres", "Genre", "Genre Tags", "Tags", "Género", "Géneros", "Genere", "Generi", "Genero", "Generos",
          "Genrer", "Musikrichtung", "Stil", "Style", "Styles", "Estilo"],
      },
      {
        field: "platform", label: "Platform",
        words: ["Platform", "Plattform", "Plateforme", "Plataforma", "Piattaforma", "Service", "Via", "Site"],
      },
      {
        field: "cost", label: "Fee ($)",
        words: ["Fee", "Submission Fee", "Price", "Cost", "Pricing", "Preis", "Gebühr", "Kosten", "Prix", "Tarif", "Coût",
          "Precio", "Coste", "Costo", "Prezzo", "Tarifa"],
      },
      {
        field: "notes", label: "Notes",
        words: ["Notes", "Note", "Comments", "Comment", "Remarks", "Description", "Notizen", "Notiz", "Bemerkungen",
          "Anmerkungen", "Kommentar", "Commentaires", "Remarques", "Notas", "Comentarios", "Opmerkingen", "Descrizione"],
      },
    ];

    // A header name as the guess compares it: letters and digits only,
    // lower-cased, accents off.
    function mappingKey(value) {
      return textOf(value).normalize("NFKD").replace(/\p{M}/gu, "").toLowerCase().replace(/ß/g, "ss")
        .replace(/[^\p{L}\p{N}]/gu, "");
    }

    const MAPPING_WORDS = MAPPING_FIELDS.map(({ words }) => words.map(mappingKey));

    // Ranks of a header beside each field's words: an equal spelling first,
    // then one that ends in a word ("Spotify Followers"), then one that
    // begins with it ("Followers (total)"); the ranks decide which column a
    // field takes when several could fill it.
    const MAPPING_ENDS_RANK = 100;
    const MAPPING_BEGINS_RANK = 200;

    function mappingRank(key, words) {
      const equal = words.indexOf(key);
      if (equal !== -1) return equal;
      const ends = words.findIndex((word) => word.length >= 3 && key.endsWith(word));
      if (ends !== -1) return MAPPING_ENDS_RANK + ends;
      const begins = words.findIndex((word) => word.length >= 4 && key.startsWith(word));
      return begins === -1 ? null : MAPPING_BEGINS_RANK + begins;
    }

    function mappingEmpty() {
      return Object.fromEntries(MAPPING_FIELDS.map(({ field }) => [field, null]));
    }

    // Which column (by position) fills each field, guessed from the header:
    // the best-ranked pair first, each field and each column taken once, so
    // of two columns with one name only the first is used.
    function mappingGuessColumns(header) {
      const pairs = [];
      header.forEach((name, column) => {
        const key = mappingKey(name);
        if (!key) return;
        MAPPING_WORDS.forEach((words, f) => {
          const rank = mappingRank(key, words);
          if (rank !== null) pairs.push({ rank, f, column });
        });
      });
      pairs.sort((a, b) => a.rank - b.rank || a.f - b.f || a.column - b.column);
      const mapping = mappingEmpty();
      const used = new Set();
      for (const { f, column } of pairs) {
        const { field } = MAPPING_FIELDS[f];
        if (mapping[field] !== null || used.has(column)) continue;
        mapping[field] = column;
        used.add(column);
      }
      return mapping;
    }

    // Each column fills one field at most: a field that takes a column an
    // earlier field has is named here with that field. The artist's choice
    // is not changed behind their back (arrowing through a list would take
    // columns from every field on the way); it is refused until it is fixed.
    function mappingClashes(mapping) {
      const owners = new Map();
      const clashes = new Map();
      for (const { field } of MAPPING_FIELDS) {
        const column = mapping[field];
        if (column === null || column === undefined) continue;
        if (owners.has(column)) clashes.set(field, owners.get(column));
        else owners.set(column, field);
      }
      return clashes;
    }

    function mappingLabel(field) {
      return MAPPING_FIELDS.find((item) => item.field === field).label;
    }

    // ---- Reading the file ----
    // Spreadsheets in some languages write the separator as a first line.
    const MAPPING_SEPARATOR_LINE = /^\uFEFF?sep=([,;\t])\r?\n/i;
    // The header line is looked for this far at most.
    const MAPPING_HEADER_SCAN = 65536;

    // The header line: up to the first line break outside quotes.
    function mappingHeaderLine(text) {
      let quoted = false;
      const end = Math.min(text.length, MAPPING_HEADER_SCAN);
      for (let i = 0; i < end; i += 1) {
        if (text[i] === '"') quoted = !quoted;
        else if (!quoted && text[i] === "\n") return text.slice(0, i);
      }
      return text.slice(0, end);
    }

    // The separator the header line uses most, counted outside quotes; a tie
    // goes to the rarer one in header names (tab, then semicolon), and a
    // header of one column reads as comma separated.
    function mappingSeparator(text) {
      const counts = { ",": 0, ";": 0, "\t": 0 };
      let quoted = false;
      for (const character of mappingHeaderLine(textOf(text))) {
        if (character === '"') quoted = !quoted;
        else if (!quoted && Object.hasOwn(counts, character)) counts[character] += 1;
      }
      let best = "\t";
      for (const separator of [";", ","]) if (counts[separator] > counts[best]) best = separator;
      return counts[best] > 0 ? best : ",";
    }

    // The separator and the text from the header row on.
    function mappingSource(text) {
      const line = MAPPING_SEPARATOR_LINE.exec(text);
      if (line) return { separator: line[1], body: text.slice(line[0].length) };
      return { separator: mappingSeparator(text), body: text };
    }

    // The file as a table: its separator, its header names and the rows
    // under it that hold something, each a list of fields.
    function mappingTable(text) {
      const { separator, body } = mappingSource(textOf(text));
      const rows = csvRows(body, separator);
      const header = rows.length ? csvHeader(rows[0]) : [];
      return { separator, body, header, rows: rows.slice(1).filter((fields) => !csvBlankRow(fields)) };
    }

    // What the mapping step shows for each column: its name, "Column 3" for
    // a blank one, and the position after a name that comes twice.
    function mappingColumnLabels(header) {
      return header.map((name, i) => {
        const label = name || `Column ${i + 1}`;
        return name && header.indexOf(name) !== header.lastIndexOf(name) ? `${label} (column ${i + 1})` : label;
      });
    }

    // ---- Turning the matched columns into playlists ----
    const MAPPING_FREE = new Set(["free", "gratis", "kostenlos", "gratuit", "gratuito"]);
    const MAPPING_SCALE = { k: 1e3, m: 1e6 };

    // A figure as spreadsheets and directories write it: "12,345", "12.345",
    // "12 345", "1.2K", "$5", "4,50 €". A group of three digits after a
    // separator is a thousands group; a separator before one or two digits
    // (or a different last one) is the decimal point. Null when not a number.
    function mappingNumber(value) {
      let text = textOf(value).toLowerCase().replace(/[\s\u00a0\u202f'’$€£]|usd|eur|gbp/g, "");
      let scale = 1;
      const suffix = /^(.*\d)([km])$/.exec(text);
      if (suffix) {
        text = suffix[1];
        scale = MAPPING_SCALE[suffix[2]];
      }
      if (/^\d{1,3}([.,])\d{3}(\1\d{3})*$/.test(text) && scale === 1) text = text.replace(/[.,]/g, "");
      else if (/^\d{1,3}(,\d{3})+\.\d+$/.test(text)) text = text.replace(/,/g, "");
      else if (/^\d{1,3}(\.\d{3})+,\d+$/.test(text)) text = text.replace(/\./g, "").replace(",", ".");
      else if (/^\d+,\d+$/.test(text)) text = text.replace(",", ".");
      const number = n(text);
      // 2.3 × 1,000 is 2,299.9999… in floating point: a scaled figure is a count.
      if (number === null) return null;
      return scale === 1 ? number : Math.round(number * scale);
    }

    function mappingFee(value) {
      return MAPPING_FREE.has(textOf(value).trim().toLowerCase()) ? 0 : mappingNumber(value);
    }

    // A genre cell holds one or several genres: "Hip-Hop, Trap / R&B".
    const MAPPING_GENRE_BREAK = /[,;\/|·]+/;

    function mappingGenres(value) {
      const seen = new Set();
      const tags = [];
      for (const part of textOf(value).split(MAPPING_GENRE_BREAK)) {
        const tag = limited(part.trim(), 90);
        const key = genreText(tag);
        if (!key || seen.has(key)) continue;
        seen.add(key);
        tags.push(tag);
      }
      return tags.slice(0, 30);
    }

    // A link written without its scheme ("open.spotify.com/playlist/…") is
    // read as the https address it names.
    const MAPPING_BARE_HOST = /^(www\.)?[\p{L}\p{N}-]+(\.[\p{L}\p{N}-]+)+(\/|$)/u;

    function mappingAddress(value) {
      const text = textOf(value).trim();
      return safeUrl(!/^[a-z][a-z0-9+.-]*:/i.test(text) && MAPPING_BARE_HOST.test(text) ? "https://" + text : text);
    }

    // The rows the import reads, one object a row, the matched fields named
    // as the fields; a field without a column reads empty.
    function mappingRows(table, mapping) {
      const pick = (fields, field) => (mapping[field] === null || mapping[field] === undefined ? "" : fields[mapping[field]] ?? "");
      return table.rows.map((fields) => ({
        name: pick(fields, "name"),
        curator: pick(fields, "curator"),
        url: pick(fields, "url"),
        // A number, so the figure joins the playlist's history as the
        // import records it.
        followers: mappingNumber(pick(fields, "followers")),
        genres: pick(fields, "genres"),
        platform: pick(fields, "platform"),
        cost: mappingFee(pick(fields, "cost")),
        notes: pick(fields, "notes"),
      }));
    }

    // The playlist data of one matched row, whose name is already taken;
    // the cuts are the workspace's own.
    function mappingPlaylist(item, name) {
      return {
        name,
        curator: limited(item.curator, 220).trim(),
        platform: limited(item.platform, 100).trim() || "Other",
        followers: finite(item.followers),
        rateType: "unknown",
        cost: finite(item.cost, 0, 1000000),
        genres: mappingGenres(item.genres),
        url: mappingAddress(item.url),
        note: limited(item.notes, 4000),
        source: "scout-import",
      };
    }

    // The rows that would bring a playlist: those with a name.
    function mappingUsable(table, mapping) {
      if (mapping.name === null) return 0;
      return table.rows.filter((fields) => limited(fields[mapping.name], 220).trim() !== "").length;
    }

    // ---- What a failing file is told ----
    const MAPPING_NO_ROWS = "No usable playlist rows found.";
    const MAPPING_LISTED_COLUMNS = 20;

    function mappingColumnList(header) {
      const names = mappingColumnLabels(header).slice(0, MAPPING_LISTED_COLUMNS).map((name) => `“${limited(name, 60)}”`);
      return names.join(", ") + (header.length > MAPPING_LISTED_COLUMNS ? ", …" : "");
    }

    // Says what the file lacks, and what Trackwell wanted instead.
    function mappingEmptyText(table, mapping) {
      if (table.header.every((name) => name === "")) {
        const what = table.rows.length === 0 ? "The file is empty" : "Its first row names no columns";
        return `${MAPPING_NO_ROWS} ${what}; Trackwell needs a header row with at least a playlist name column, then one row per playlist.`;
      }
      const columns = mappingColumnList(table.header);
      if (table.rows.length === 0) {
        return `${MAPPING_NO_ROWS} The file has a header row but no rows under it; its columns are: ${columns}.`;
      }
      const column = mapping ? mapping.name : table.header.indexOf("name");
      if (column === null || column === -1) {
        return `${MAPPING_NO_ROWS} Trackwell needs at least a playlist name column; the file's columns are: ${columns}.`;
      }
      return `${MAPPING_NO_ROWS} Every row needs a playlist name in the column “${limited(mappingColumnLabels(table.header)[column], 60)}”.`;
    }

    // ---- Remembered choices ----
    // Kept in the workspace: they travel with backups and come in with the
    // import that made them, so a cancelled or failing file leaves none.
    const MAPPING_MEMORY_MAX = 20;
    const MAPPING_SIGNATURE_MAX = 2000;
    const MAPPING_COLUMNS_MAX = 10000;

    // Files with these header names, however spelt, share one choice.
    function mappingSignature(header) {
      return limited(header.map(mappingKey).join(","), MAPPING_SIGNATURE_MAX);
    }

    // A stored choice: known fields only, each a column position of its
    // own; without a name column it is no choice at all (null).
    function mappingCleanFields(value, columns = MAPPING_COLUMNS_MAX) {
      if (!isRecord(value)) return null;
      const mapping = mappingEmpty();
      const used = new Set();
      for (const { field } of MAPPING_FIELDS) {
        const column = value[field];
        if (Number.isInteger(column) && column >= 0 && column < columns && !used.has(column)) {
          mapping[field] = column;
          used.add(column);
        }
      }
      return mapping.name === null ? null : mapping;
    }

    function mappingStoredFields(mapping) {
      return Object.fromEntries(Object.entries(mapping).filter(([, column]) => column !== null));
    }

    // The workspace's `importMappings` as a load reads it: the first
    // MAPPING_MEMORY_MAX usable records, one per header signature.
    function mappingMemoryClean(value) {
      if (!Array.isArray(value)) return undefined;
      const kept = [];
      const seen = new Set();
      for (const item of value) {
        if (kept.length >= MAPPING_MEMORY_MAX) break;
        if (!isRecord(item)) continue;
        const columns = limited(item.columns, MAPPING_SIGNATURE_MAX);
        const fields = mappingCleanFields(item.fields);
        if (!columns || !fields || seen.has(columns)) continue;
        seen.add(columns);
        kept.push({ columns, fields: mappingStoredFields(fields) });
      }
      return kept.length ? kept : undefined;
    }

    // Keeps the choice for files with this header, newest first.
    function mappingRemember(workspace, header, mapping) {
      const columns = mappingSignature(header);
      const others = (workspace.importMappings || []).filter((item) => item.columns !== columns);
      const list = [{ columns, fields: mappingStoredFields(mapping) }, ...others].slice(0, MAPPING_MEMORY_MAX);
      setField(workspace, "importMappings", list);
    }

    // The choice kept for this header, or the guess from its names.
    function mappingStart(header, memory) {
      const columns = mappingSignature(header);
      const kept = Array.isArray(memory) ? memory.find((item) => item.columns === columns) : undefined;
      const fields = kept ? mappingCleanFields(kept.fields, header.length) : null;
      return fields ? { mapping: fields, remembered: true } : { mapping: mappingGuessColumns(header), remembered: false };
    }

    // ---- The import ----
    const MAPPING_PREVIEW_ROWS = 5;

    // What the mapping step needs for a file, or null when the file needs
    // none: not a playlist list, one Trackwell refuses anyway, one with the
    // columns it knows ("name"), one with no rows or more than the limit
    // (the import then says why).
    function mappingPlan(name, text, workspace) {
      if (!TABLE_FILE.test(name) || fileKindRefusal(name, text)) return null;
      // The header alone tells the known columns, before a large file is read.
      const { separator, body } = mappingSource(textOf(text));
      if (csvHeader(csvRows(mappingHeaderLine(body), separator)[0] || []).includes("name")) return null;
      const table = mappingTable(text);
      if (table.rows.length === 0 || table.rows.length > MAX_PLAYLISTS) return null;
      return { table, labels: mappingColumnLabels(table.header), ...mappingStart(table.header, workspace.importMappings) };
    }

    // Brings a playlist list's rows into the state, by the columns Trackwell
    // knows or, given a mapping, by the columns the artist matched; a
    // matched import keeps its choice. Gives the count; throws when no row
    // brought a playlist.
    function mappingImport(text, mapping) {
      const { separator, body } = mappingSource(textOf(text));
      if (!mapping) {
        const added = importScout(parseCSV(body, separator));
        if (added === 0) throw new Error(mappingEmptyText(mappingTable(text), null));
        return added;
      }
      const table = mappingTable(text);
      const fields = mappingCleanFields(mapping, table.header.length);
      if (!fields) throw new Error(mappingEmptyText(table, null));
      const added = importScout(mappingRows(table, fields), mappingPlaylist);
      if (added === 0) throw new Error(mappingEmptyText(table, fields));
      mappingRemember(state, table.header, fields);
      return added;
    }

    // ---- The template ----
    const MAPPING_TEMPLATE_FILE = "trackwell_playlists_template.csv";
    // The names the import reads without asking, in the export's order.
    const MAPPING_TEMPLATE_COLUMNS = ["name", "curator", "genre", "country", "followers", "approval", "cost", "streams", "trust",
      "url", "risk", "notes", "status", "sent", "actualStreams"];

    function mappingTemplate() {
      return toCSV([MAPPING_TEMPLATE_COLUMNS]);
    }

import { isRecord, limited } from "./model-values.js";

// ---- Matched columns as the workspace keeps them ----
// The choice of which column fills which field, kept for the next file
// with the same columns; the import-mapping step makes it.

// The fields a column can fill, in the order the mapping step lists
// them. The words are header spellings, most telling first; they are
// compared as mappingKey reads them, so case, accents, blanks and
// punctuation do not matter.
export const MAPPING_FIELDS = [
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
      "Spotify URL", "Spotify Link", "Playlist URL", "Playlist Link", "Web", "Lien", "Lien de soumission",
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
    field: "rate", label: "Acceptance rate (%)",
    words: ["Acceptance Rate", "Approval Rate", "Acceptance", "Approval", "Rate", "Placement Rate", "Annahmequote",
      "Akzeptanzrate", "Taux d'acceptation", "Tasa de aceptación", "Tasso di accettazione", "Acceptatiegraad"],
  },
  {
    field: "country", label: "Country",
    words: ["Country", "Audience Country", "Land", "Pays", "País", "Pais", "Paese", "Region", "Market"],
  },
  {
    field: "email", label: "Contact e-mail",
    words: ["Contact E-mail", "Contact Email", "E-mail", "Email", "Mail", "Curator Email", "E-Mail-Adresse", "Courriel",
      "Correo", "Correo electrónico", "Email Address", "E-mail Address"],
  },
  {
    field: "website", label: "Website",
    words: ["Website", "Web Site", "Homepage", "Site Web", "Sitio web", "Webseite"],
  },
  {
    field: "socials", label: "Social handles",
    words: ["Socials", "Social", "Social Media", "Social Handles", "Instagram", "TikTok", "Twitter", "Handle", "Handles"],
  },
  {
    field: "cost", label: "Fee",
    words: ["Fee", "Submission Fee", "Price", "Cost", "Pricing", "Preis", "Gebühr", "Kosten", "Prix", "Tarif", "Coût",
      "Precio", "Coste", "Costo", "Prezzo", "Tarifa"],
  },
  {
    field: "notes", label: "Notes",
    words: ["Notes", "Note", "Comments", "Comment", "Remarks", "Description", "Notizen", "Notiz", "Bemerkungen",
      "Anmerkungen", "Kommentar", "Commentaires", "Remarques", "Notas", "Comentarios", "Opmerkingen", "Descrizione"],
  },
];

export function mappingEmpty() {
  return Object.fromEntries(MAPPING_FIELDS.map(({ field }) => [field, null]));
}

// ---- Remembered choices ----
// Kept in the workspace: they travel with backups and come in with the
// import that made them, so a cancelled or failing file leaves none.
export const MAPPING_MEMORY_MAX = 20;
export const MAPPING_SIGNATURE_MAX = 2000;
const MAPPING_COLUMNS_MAX = 10000;

// A stored choice: known fields only, each a column position of its
// own; without a name column it is no choice at all (null).
export function mappingCleanFields(value, columns = MAPPING_COLUMNS_MAX) {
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

export function mappingStoredFields(mapping) {
  return Object.fromEntries(Object.entries(mapping).filter(([, column]) => column !== null));
}

// The workspace's `importMappings` as a load reads it: the first
// MAPPING_MEMORY_MAX usable records, one per header signature.
export function mappingMemoryClean(value) {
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

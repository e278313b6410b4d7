
    // ---- Scout logic ----
    // The playlist filters, sorting and the fit score, and reading live search
    // results into playlist records, go here.

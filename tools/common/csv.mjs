// Lecture d'un CSV (RFC 4180 : virgules, champs entre guillemets doublés, fins de ligne LF ou
// CRLF) : une ligne d'en-tête, puis un objet par ligne indexé par les noms de l'en-tête.
// Un guillemet au milieu d'un champ non cité reste un caractère : le prendre pour une ouverture
// avalerait les virgules suivantes et décalerait toutes les colonnes. Une ligne qui n'a pas le
// nombre de colonnes de l'en-tête, ou un guillemet jamais refermé, est une erreur.
export function parseCsv(text) {
  const rows = [];
  let row = [];
  let field = '';
  let quoted = false;
  let fieldStart = true;
  let line = 1;
  let rowLine = 1;
  for (let i = 0; i < text.length; i += 1) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') {
        field += '"';
        i += 1;
      } else if (c === '"') {
        quoted = false;
      } else {
        if (c === '\n') line += 1;
        field += c;
      }
      continue;
    }
    if (c === '"' && fieldStart) {
      quoted = true;
      fieldStart = false;
    } else if (c === ',') {
      row.push(field);
      field = '';
      fieldStart = true;
    } else if (c === '\n' || c === '\r') {
      if (c === '\r' && text[i + 1] === '\n') i += 1;
      row.push(field);
      rows.push({ values: row, line: rowLine });
      row = [];
      field = '';
      fieldStart = true;
      line += 1;
      rowLine = line;
    } else {
      field += c;
      fieldStart = false;
    }
  }
  if (quoted) throw new Error(`CSV : guillemet non refermé (ligne ${rowLine})`);
  if (field !== '' || row.length > 0) {
    row.push(field);
    rows.push({ values: row, line: rowLine });
  }
  // Lignes vides ignorées.
  const [header, ...body] = rows.filter((r) => !(r.values.length === 1 && r.values[0] === ''));
  if (!header) return [];
  return body.map(({ values, line: at }) => {
    if (values.length !== header.values.length) {
      throw new Error(`CSV : ${values.length} colonnes au lieu de ${header.values.length} (ligne ${at})`);
    }
    return Object.fromEntries(header.values.map((name, i) => [name, values[i]]));
  });
}

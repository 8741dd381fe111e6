// Téléchargement par le navigateur (page sans coquille) : un lien sur un objet Blob, cliqué puis
// retiré ; l'adresse est libérée une fois le clic parti.

export function offerDownload(content, fileName, type) {
  const documentRef = globalThis.document;
  const url = URL.createObjectURL(new Blob([content], { type }));
  const link = documentRef.createElement('a');
  link.href = url;
  link.download = fileName;
  documentRef.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

// Messages « pdf » : échec du transfert d’un PDF vers le serveur local.
export default {
  'pdf.stageError': ['Transfert du PDF impossible (HTTP {status})', 'PDF transfer failed (HTTP {status})'],
};

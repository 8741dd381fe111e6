// Messages « prompt » : boutons de la boîte de saisie.
export default {
  'prompt.ok': ['OK', 'OK'],
  'prompt.cancel': ['Annuler', 'Cancel'],
  'prompt.close': ['Fermer', 'Close'],
};

// Messages « dialog » : bouton OK des alertes.
export default {
  'dialog.ok': ['OK', 'OK'],
};

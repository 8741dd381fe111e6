// Messages « help » : titre et fermeture de la visionneuse du manuel.
export default {
  'help.title': ['MANUEL UTILISATEUR', 'USER MANUAL'],
  'help.close': ['Fermer le manuel', 'Close the manual'],
};

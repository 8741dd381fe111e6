// Messages « devo » : lien vers la fiche aérodrome depuis D-EVO.
export default {
  'devo.airportInfo': ['Informations', 'Information'],
};

// Écrans du panneau avion : les check-lists de l'avion et une check-list (nom, éléments). L'état
// coché (`done`) appartient à l'usage en vol : il n'est pas modifié ici.

import { makeId } from './AircraftModel.js';
import { updateAircraftProfile } from './AircraftManager.js';
import { t } from '../i18n.js';
import {
  button, defineAircraftScreens, deleteControl, edit, el, navRow, popScreen, section, showAircraftScreen, textField,
} from './AircraftScreenKit.js';

const saveError = (error) => console.error(`[aircraft] ${t('aircraft.save.error')}:`, error);

function checklistName(checklist) {
  return checklist.name || t('aircraft.checklist.unnamed');
}

function checklistsScreen(profile) {
  const rows = profile.checklists.map((checklist) => navRow(
    checklistName(checklist),
    t('aircraft.checklist.count', { count: checklist.items.length }),
    'checklist',
    { checklistId: checklist.id },
  ));
  const add = button(t('aircraft.checklists.add'), () => {
    add.disabled = true;
    const checklistId = makeId('checklist');
    updateAircraftProfile(profile.id, (doc) => {
      doc.checklists.push({ id: checklistId, name: '', items: [] });
    })
      .then(() => showAircraftScreen('checklist', { checklistId }))
      .catch((error) => {
        saveError(error);
        add.disabled = false;
      });
  }, { className: 'btn aircraft-add' });
  return [
    rows.length > 0 ? null : el('p', { className: 'aircraft-empty', text: t('aircraft.checklists.empty') }),
    ...rows,
    add,
  ];
}

function checklistScreen(profile, { checklistId }) {
  const checklist = profile.checklists.find((entry) => entry.id === checklistId);
  // Disparue (supprimée ici ou par une synchronisation) : la pile remonte d'un cran.
  if (!checklist) return null;
  const editChecklist = (mutate) => edit((doc) => {
    const target = doc.checklists.find((entry) => entry.id === checklistId);
    if (target) mutate(target);
  });
  const rows = checklist.items.map((item, index) => {
    const row = el('div', { className: 'aircraft-checklist-item', attrs: { 'data-item-id': item.id } }, [
      textField(`${index + 1}.`, item.label, (value) => editChecklist((target) => {
        const entry = target.items.find((candidate) => candidate.id === item.id);
        if (entry) entry.label = value;
      }), { name: 'itemLabel' }),
      deleteControl('×', t('aircraft.checklist.item.delete.confirm'), () => updateAircraftProfile(profile.id, (doc) => {
        const target = doc.checklists.find((entry) => entry.id === checklistId);
        if (target) target.items = target.items.filter((entry) => entry.id !== item.id);
      }), { title: t('aircraft.checklist.item.delete') }),
    ]);
    return row;
  });
  const addItem = button(t('aircraft.checklist.item.add'), () => {
    const itemId = makeId('item');
    editChecklist((target) => { target.items.push({ id: itemId, label: '', done: false }); })
      .then(() => document.querySelector(`[data-item-id="${itemId}"] input`)?.focus());
  }, { className: 'btn aircraft-add' });
  return [
    textField(t('aircraft.field.name'), checklist.name, (value) => editChecklist((target) => { target.name = value; }), { name: 'checklistName' }),
    section('aircraft.checklist.items', [
      rows.length > 0 ? null : el('p', { className: 'aircraft-empty', text: t('aircraft.checklist.items.empty') }),
      ...rows,
      addItem,
    ]),
    deleteControl(t('aircraft.checklist.delete'), t('aircraft.checklist.delete.confirm', { name: checklistName(checklist) }), async () => {
      await updateAircraftProfile(profile.id, (doc) => {
        doc.checklists = doc.checklists.filter((entry) => entry.id !== checklistId);
      });
      popScreen();
    }),
  ];
}

defineAircraftScreens({
  checklists: { title: () => t('aircraft.checklists.title'), build: (profile) => checklistsScreen(profile) },
  checklist: { title: () => t('aircraft.checklist.title'), build: (profile, params) => checklistScreen(profile, params) },
});

import { TestBed } from '@angular/core/testing';

import { PortalStore } from './portal.store';

describe('PortalStore', () => {
  beforeEach(() => localStorage.clear());

  it.each([
    [null, false],
    ['true', true],
    ['TRUE', false],
    ['false', false],
    ['1', false],
  ])('starts with hideExternalInfoDialog from the stored %s as %s', (stored, expected) => {
    if (stored !== null) localStorage.setItem('hideExternalInfoDialog', stored);
    expect(TestBed.inject(PortalStore).hideExternalInfoDialog()).toBe(expected);
  });

  it('stores the wish so the next start sees it, also when it is taken back', () => {
    const store = TestBed.inject(PortalStore);
    store.setHideExternalInfoDialog(true);
    store.setHideExternalInfoDialog(false);
    expect(localStorage.getItem('hideExternalInfoDialog')).toBe('false');
    TestBed.resetTestingModule();
    expect(TestBed.inject(PortalStore).hideExternalInfoDialog()).toBe(false);
  });

  it('changes one field at a time', () => {
    const store = TestBed.inject(PortalStore);
    store.setSearchPhrase('news');
    store.setSortType('rating');
    expect(store.searchPhrase()).toBe('news');
    store.setSearchPhrase('');
    expect(store.sortType()).toBe('rating');
  });
});

// The portal's three content types and the action each one uses for its lists and links.
import { StalkerPortalActions } from '../../../shared/stalker-portal-actions.enum';

export type StalkerContentType = 'vod' | 'series' | 'itv';

export interface StalkerContentTypeActions {
  getContentAction: StalkerPortalActions;
  getCategoryAction: StalkerPortalActions;
  getLinkAction: StalkerPortalActions;
}

export const StalkerContentTypes: Record<StalkerContentType, StalkerContentTypeActions> = {
  itv: {
    getContentAction: StalkerPortalActions.GetOrderedList,
    getCategoryAction: StalkerPortalActions.GetGenres,
    getLinkAction: StalkerPortalActions.CreateLink,
  },
  vod: {
    getContentAction: StalkerPortalActions.GetOrderedList,
    getCategoryAction: StalkerPortalActions.GetCategories,
    getLinkAction: StalkerPortalActions.CreateLink,
  },
  series: {
    getContentAction: StalkerPortalActions.GetOrderedList,
    getCategoryAction: StalkerPortalActions.GetCategories,
    getLinkAction: StalkerPortalActions.CreateLink,
  },
};

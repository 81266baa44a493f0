/** Where the chosen enterprise is kept between starts. */
export const CURRENT_ENTERPRISE_KEY = 'currentEnterpriseId'

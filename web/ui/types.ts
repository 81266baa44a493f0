// Shared value sets of the kit.
import type { Component } from 'vue'

export type VeSize = 'xs' | 'sm' | 'md' | 'lg' | 'xl'
export type VeType = 'primary' | 'secondary' | 'success' | 'warning' | 'danger'
export type VeIcon = Component

export interface SelectOption {
  value: string | number | boolean | null
  label: string
}

export interface ChoiceOption {
  value: string | number
  label: string
}
